#include "console.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "terminal.h"
#include "text_file.h"
#include "utf8.h"

namespace {

constexpr int kCtrlD = 4;
constexpr int kCtrlU = 21;
constexpr int kCtrlZ = 26;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;

// How a stored byte is echoed: a control character in caret notation, as a
// terminal's own echo shows it, so that it stays visible and Backspace
// knows how many columns to take back.
std::string shown(unsigned char c) {
  if (c < 32) return {'^', static_cast<char>(c + '@')};
  return std::string(1, static_cast<char>(c));
}

// Enters raw terminal mode for the lifetime of a read.
class RawMode {
 public:
  explicit RawMode(bool active) : active_(active) {
    if (active_) terminal_enter_raw();
  }
  ~RawMode() {
    if (active_) terminal_leave_raw();
  }

 private:
  bool active_;
};

}  // namespace

Console::Console(int in_fd, FILE* out, bool editing)
    : in_fd_(in_fd), out_(out), editing_(editing) {}

int Console::get_char() {
  if (line_pos_ == line_.size() && !take_line()) return EOF;
  return static_cast<unsigned char>(line_[line_pos_++]);
}

void Console::discard() {
  line_.clear();
  line_pos_ = 0;
}

void Console::wait_for_pending_key() {
  fflush(out_);
  if (pending_pos_ < pending_.size() || input_ended_ || file_ended_) return;
  RawMode raw(editing_);
  read_more();
}

bool Console::read_more() {
  if (file_ended_) return false;
  if (pending_pos_ == pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) report_error("standard input", errno);
    file_ended_ = true;
    return false;
  }
}

int Console::next_byte() {
  if (pending_pos_ == pending_.size() && !read_more()) return EOF;
  return static_cast<unsigned char>(pending_[pending_pos_++]);
}

void Console::echo(const std::string& text) {
  if (!editing_ || text.empty()) return;
  fwrite(text.data(), 1, text.size(), out_);
  fflush(out_);
}

void Console::erase_last_char() {
  size_t length = utf8_last_char_length(line_);
  size_t columns =
      shown(static_cast<unsigned char>(line_[line_.size() - length])).size();
  line_.resize(line_.size() - length);
  for (size_t i = 0; i < columns; ++i) echo("\b \b");
}

bool Console::apply_editing_key(int c) {
  if (c == kBackspace || c == kDelete) {
    if (!line_.empty()) erase_last_char();
  } else if (c == kCtrlU) {
    while (!line_.empty()) erase_last_char();
  } else if (c != kCtrlD) {
    return false;
  }
  return true;
}

bool Console::take_line() {
  discard();
  if (input_ended_) return false;
  fflush(out_);
  RawMode raw(editing_);
  for (;;) {
    int c = next_byte();
    // CR LF, as a script written on DOS or pasted into a terminal ends its
    // lines, is one line end: the LF after a CR that ended a line is
    // dropped.
    bool lf_after_cr = c == '\n' && line_ended_by_cr_;
    line_ended_by_cr_ = false;
    if (lf_after_cr) continue;
    if (c == EOF || c == kCtrlZ || (editing_ && c == kCtrlD && line_.empty())) {
      if (c != EOF) echo("\n");
      input_ended_ = true;
      return !line_.empty();
    }
    if (editing_) {
      if (c == '\r') {
        c = '\n';
        line_ended_by_cr_ = true;
      }
      if (apply_editing_key(c)) continue;
    }
    // Without editing a CR is an ordinary byte, but not right before the
    // LF that ends the line.
    if (c == '\n' && !line_.empty() && line_.back() == '\r') line_.pop_back();
    line_ += static_cast<char>(c);
    if (c == '\n') {
      echo("\n");
      return true;
    }
    echo(shown(static_cast<unsigned char>(c)));
  }
}

bool read_field_line(Console& console, std::string* field) {
  field->clear();
  for (;;) {
    int c = console.get_char();
    if (c == EOF) return !field->empty();
    if (c == '\n') return true;
    *field += static_cast<char>(c);
  }
}

void wait_for_key(Console& console) {
  print(console, "Please press a key to continue ...\n");
  console.wait_for_pending_key();
}

void clear_screen(Console& console) {
  print(console, "\033[2J");
  // A terminal keeps the cursor where it was; put it home as a console's
  // erase does. Redirected output keeps the exact bytes.
  if (isatty(fileno(console.out()))) print(console, "\033[H");
}

void print(Console& console, std::string_view text) {
  fwrite(text.data(), 1, text.size(), console.out());
}

namespace {

int g_reported_errors = 0;

}  // namespace

const char* error_text(int err) {
  return err == kNotRegularFile ? "Not a regular file" : strerror(err);
}

std::string quoted_name(std::string_view name) {
  constexpr size_t kLongest = 80;  // bytes shown whole
  constexpr size_t kShown = 60;    // characters shown of a longer name
  size_t end = name.size();
  if (end > kLongest) {
    end = 0;
    for (size_t chars = 0; chars < kShown; ++chars) {
      end += utf8_char_length(name, end);
    }
  }
  std::string text;
  for (char c : name.substr(0, end)) {
    // A line end or an escape sequence in a name must not garble the line.
    bool control = static_cast<unsigned char>(c) < 32 || c == 127;
    text += control ? '?' : c;
  }
  if (end < name.size()) text += "...";
  return text;
}

void report_error(std::string_view file, int err, std::string_view outcome) {
  ++g_reported_errors;
  std::string line = "vexlor: " + quoted_name(file) + ": " + error_text(err);
  if (!outcome.empty()) line += "; " + std::string(outcome);
  line += '\n';
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

int reported_error_count() { return g_reported_errors; }
