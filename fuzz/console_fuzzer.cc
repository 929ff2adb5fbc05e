// The console's line model on an arbitrary byte stream, with line editing
// on and off. A list of operations from the input (read a character, read
// a field line, discard, wait for a key) runs against a Console reading a
// memfd, and against a model that cuts the whole stream into the lines
// the console must deliver:
// - without editing: lines end after each LF; a byte 26 ends input, and
//   what came before it on its line is still a line;
// - with editing: CR is LF, Backspace and DEL erase one UTF-8 character,
//   Ctrl-U the whole line, Ctrl-D ends input on an empty line and is
//   ignored elsewhere.
// With editing, the echo holds no control bytes but LF and the "\b \b" of
// an erase (stored ones show in caret notation), and never erases more
// characters than it showed on the line.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "fuzz_util.h"

namespace {

void erase_last_char(std::string* line) {
  std::vector<std::string_view> chars = reference_chars(*line);
  line->resize(line->size() - chars.back().size());
}

// Ctrl-D (inside a line), Backspace, DEL and Ctrl-U edit |line|; false for
// any other byte.
bool apply_editing_key(unsigned char c, std::string* line) {
  if (c == 8 || c == 127) {
    if (!line->empty()) erase_last_char(line);
  } else if (c == 21) {
    line->clear();
  } else if (c != 4) {
    return false;
  }
  return true;
}

std::deque<std::string> model_lines(std::string_view bytes, bool editing) {
  std::deque<std::string> lines;
  std::string line;
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == 26 || (editing && c == 4 && line.empty())) break;
    if (editing && apply_editing_key(c, &line)) continue;
    line += (editing && c == '\r') ? '\n' : byte;
    if (line.back() == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The console input stream as the model sees it.
class ModelConsole {
 public:
  explicit ModelConsole(std::deque<std::string> lines)
      : lines_(std::move(lines)) {}

  int get_char() {
    if (pos_ == line_.size()) {
      discard();
      if (lines_.empty()) return EOF;
      line_ = lines_.front();
      lines_.pop_front();
    }
    return static_cast<unsigned char>(line_[pos_++]);
  }

  void discard() {
    line_.clear();
    pos_ = 0;
  }

 private:
  std::deque<std::string> lines_;
  std::string line_;
  size_t pos_ = 0;
};

bool model_field_line(ModelConsole& console, std::string* field) {
  field->clear();
  for (;;) {
    int c = console.get_char();
    if (c == EOF) return !field->empty();
    if (c == '\n') return true;
    *field += static_cast<char>(c);
  }
}

void check_echo(std::string_view echo) {
  std::string shown;  // what the echo left on the current screen line
  for (size_t i = 0; i < echo.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(echo[i]);
    if (c == '\n') {
      shown.clear();
    } else if (c == '\b') {
      FUZZ_CHECK(echo.substr(i, 3) == "\b \b");
      FUZZ_CHECK(!shown.empty());
      erase_last_char(&shown);
      i += 2;
    } else {
      FUZZ_CHECK(c >= 32 && c != 127);  // controls in caret notation
      shown += static_cast<char>(c);
    }
  }
}

// Runs one operation on the console and the model alike.
void step(char operation, Console& console, ModelConsole& model) {
  switch (operation & 3) {
    case 0:
      FUZZ_CHECK(console.get_char() == model.get_char());
      break;
    case 1: {
      std::string field;
      std::string model_field;
      bool more = read_field_line(console, &field);
      FUZZ_CHECK(more == model_field_line(model, &model_field));
      FUZZ_CHECK(field == model_field);
      break;
    }
    case 2:
      console.discard();
      model.discard();
      break;
    default:
      console.wait_for_pending_key();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool editing = input.ConsumeBool();
  std::string operations = input.ConsumeRandomLengthString(64);
  std::string bytes = input.ConsumeRemainingBytesAsString();

  int fd = memfd_create("console", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) ==
             static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  char* echo = nullptr;
  size_t echo_size = 0;
  FILE* out = open_memstream(&echo, &echo_size);
  FUZZ_CHECK(out != nullptr);
  {
    Console console(fd, out, editing);
    ModelConsole model(model_lines(bytes, editing));
    // After the listed operations, read to the end of input.
    operations.append(bytes.size() + 2, '\0');
    for (char operation : operations) step(operation, console, model);
    FUZZ_CHECK(console.get_char() == EOF);
  }
  fclose(out);
  std::string_view shown(echo, echo_size);
  if (!editing) {
    FUZZ_CHECK(shown.empty());
  } else {
    check_echo(shown);
  }
  free(echo);
  close(fd);
  return 0;
}
