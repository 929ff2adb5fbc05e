// The console's line model on an arbitrary byte stream, with line editing
// on and off. A list of operations from the input (read a character, read
// a field line, discard, wait for a key) runs against a Console reading a
// memfd, and against a model that cuts the whole stream into the lines
// the console must deliver, and that on a terminal takes Enter or Space at
// a key wait:
// - without editing: lines end after each LF, a CR right before it
//   dropped; a byte 26 ends input, and what came before it on its line is
//   still a line;
// - with editing, for input of text and the keys that edit at the end of
//   the line: CR is LF and an LF right after that CR is dropped; Backspace
//   and DEL erase a character with the zero-width ones after it, Ctrl-U the
//   whole line; Ctrl-D ends input on an empty line and does nothing at the
//   end of one.
// With editing and any other input (cursor keys, escape sequences, other
// controls, bytes that are no UTF-8) the lines are only checked to hold no
// control character nor anything but UTF-8. The echo, fed to a model
// terminal, must hold nothing that model does not know.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "fuzz_util.h"
#include "test_screen.h"

namespace {

// Backspace: the last character and any zero-width ones before it.
void erase_last_char(std::string* line) {
  std::vector<std::string_view> chars = reference_chars(*line);
  while (!chars.empty()) {
    std::string_view last = chars.back();
    chars.pop_back();
    size_t width = reference_width(last);  // before the bytes go
    line->resize(line->size() - last.size());
    if (width > 0) break;
  }
}

bool is_c1(std::string_view character) {
  return character.size() == 2 &&
         static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) < 0xA0;
}

// A character the line may hold when it comes from a terminal.
bool is_shown(std::string_view character) {
  if (character.size() > 1) return !is_c1(character);
  unsigned char c = static_cast<unsigned char>(character[0]);
  return c >= 32 && c < 127;
}

// Input that the model knows with editing: text and the keys that edit at
// the end of the line.
bool is_modelled(std::string_view bytes) {
  for (std::string_view character : reference_chars(bytes)) {
    if (is_shown(character)) continue;
    if (std::string_view("\r\n\b\x7f\x15\x04\x1a").find(character[0]) ==
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The console input stream as the model sees it: the stream cut into lines
// one at a time, as they are read.
class ModelConsole {
 public:
  ModelConsole(std::string_view bytes, bool editing)
      : chars_(reference_chars(bytes)), editing_(editing) {}

  int get_char() {
    if (pos_ == line_.size()) {
      discard();
      if (!take_line()) return EOF;
    }
    return static_cast<unsigned char>(line_[pos_++]);
  }

  void discard() {
    line_.clear();
    pos_ = 0;
  }

  // On a terminal, Enter or Space ends the key wait and is taken; an LF
  // right after Enter's CR is part of that Enter.
  void wait_for_key() {
    if (!editing_ || ended_) return;
    if (after_cr_ && next_ < chars_.size() && chars_[next_][0] == '\n') {
      ++next_;
      after_cr_ = false;
    }
    if (next_ == chars_.size()) return;
    char c = chars_[next_][0];
    if (c == '\r' || c == '\n' || c == ' ') {
      ++next_;
      after_cr_ = c == '\r';
    }
  }

 private:
  bool take_line() {
    if (ended_) return false;
    std::string line;
    while (next_ < chars_.size()) {
      std::string_view character = chars_[next_++];
      char c = character[0];
      if (c == 26 || (editing_ && c == 4 && line.empty())) break;
      bool skip = editing_ && after_cr_ && c == '\n';
      after_cr_ = false;
      if (skip) continue;
      if (editing_ && (c == '\b' || c == 127)) {
        erase_last_char(&line);
      } else if (editing_ && c == 21) {
        line.clear();
      } else if (editing_ && c == 4) {
      } else if (c == '\n' || (editing_ && c == '\r')) {
        if (!editing_ && !line.empty() && line.back() == '\r') line.pop_back();
        line_ = line + '\n';
        after_cr_ = c == '\r';
        return true;
      } else {
        line += character;
      }
    }
    ended_ = true;
    line_ = line;
    return !line_.empty();
  }

  std::vector<std::string_view> chars_;
  bool editing_;
  size_t next_ = 0;        // the first character no line has taken
  bool after_cr_ = false;  // the last line ended in a CR
  bool ended_ = false;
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

// A field may begin in the middle of a character that get_char() split:
// bytes are checked, not characters.
void check_clean(std::string_view field) {
  for (size_t i = 0; i < field.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    FUZZ_CHECK(c >= 32 && c != 127);
    FUZZ_CHECK(!is_c1(field.substr(i, 2)));
  }
}

void check_echo(std::string_view echo) {
  TestScreen screen(24, 80);
  screen.feed(echo);
  FUZZ_CHECK(screen.understood());
}

// Runs one operation on the console and, when there is one, the model.
void step(char operation, Console& console, ModelConsole* model) {
  switch (operation & 3) {
    case 0: {
      int c = console.get_char();
      if (model != nullptr) FUZZ_CHECK(c == model->get_char());
      break;
    }
    case 1: {
      std::string field;
      bool more = read_field_line(console, &field);
      std::string model_field;
      if (model == nullptr) {
        check_clean(field);
        break;
      }
      FUZZ_CHECK(more == model_field_line(*model, &model_field));
      FUZZ_CHECK(field == model_field);
      break;
    }
    case 2:
      console.discard();
      if (model != nullptr) model->discard();
      break;
    default:
      console.wait_for_pending_key();
      if (model != nullptr) model->wait_for_key();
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
    ModelConsole model(bytes, editing);
    bool modelled = !editing || is_modelled(bytes);
    // After the listed operations, read to the end of input.
    operations.append(bytes.size() + 2, '\0');
    for (char operation : operations) {
      step(operation, console, modelled ? &model : nullptr);
    }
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
