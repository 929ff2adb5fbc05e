// The console: prompts out, answers in, a line at a time.

#include "console.h"

#include <errno.h>
#include <string.h>

#include <utility>

#include "errors.h"
#include "keys.h"
#include "line_editor.h"
#include "platform.h"
#include "utf8.h"

namespace {

constexpr int kCtrlZ = 26;
// How long the bytes of a key's escape sequence may take after its ESC:
// an ESC with nothing after it for so long is the Esc key.
constexpr int kEscapeWaitMs = 50;

// Enters raw terminal mode for the lifetime of a read.
class RawMode {
 public:
  explicit RawMode(bool active, CtrlC ctrl_c = CtrlC::kInterrupts)
      : active_(active) {
    if (active_) terminal_enter_raw(ctrl_c);
  }
  ~RawMode() {
    if (active_) terminal_leave_raw();
  }

 private:
  bool active_;
};

// Draws the line again after a stop, or a resize, when there was one.
void follow_terminal(LineEditor* editor, std::string* echo) {
  bool resumed = terminal_resumed();
  bool resized = terminal_resized();
  if (resumed) {
    editor->draw_anew(terminal_columns(), echo);
  } else if (resized) {
    editor->resize(terminal_columns(), echo);
  }
}

}  // namespace

Console::Console(int in_fd, FILE* out, bool editing)
    : in_fd_(in_fd),
      out_(out),
      editing_(editing),
      out_is_terminal_(is_terminal(stream_descriptor(out))) {}

std::string Console::shown(std::string_view text) const {
  return out_is_terminal_ ? visible_controls(text) : std::string(text);
}

int Console::get_char() { return next_char(true); }

int Console::get_command_char() {
  cancelled_ = false;
  return next_char(false);
}

int Console::next_char(bool cancellable) {
  if (cancelled_) return EOF;
  if (line_pos_ == line_.size() && !take_line(cancellable)) return EOF;
  return static_cast<unsigned char>(line_[line_pos_++]);
}

void Console::discard() {
  line_.clear();
  line_pos_ = 0;
}

void Console::fill_in(std::string_view initial) {
  bool stream_empty = line_pos_ == line_.size();
  initial_.assign(editing_ && stream_empty ? initial : std::string_view());
}

void Console::wait_for_pending_key() {
  fflush(out_);
  if (input_ended_) return;
  RawMode raw(editing_);
  for (;;) {
    while (pending_pos_ == pending_.size()) {
      if (!read_more()) return;
      if (editing_ && terminal_resumed()) redraw_key_prompt();
    }
    if (!editing_) return;
    char c = pending_[pending_pos_];
    // An LF right after Enter's CR is part of that Enter, no key.
    bool lf_after_cr = line_ended_by_cr_ && c == '\n';
    line_ended_by_cr_ = false;
    if (!lf_after_cr) {
      // Enter or Space only answers the wait: at the menu it would be no
      // command.
      if (c == '\r' || c == '\n' || c == ' ') {
        ++pending_pos_;
        line_ended_by_cr_ = c == '\r';
      }
      return;
    }
    ++pending_pos_;
  }
}

std::string Console::take_key() {
  fflush(out_);
  if (input_ended_) return "";
  RawMode raw(editing_);
  for (;;) {
    std::string_view bytes(pending_);
    bytes.remove_prefix(pending_pos_);
    KeyPress press = parse_key(bytes, file_ended_);
    if (press.length == 0 && bytes == "\033") {
      bool ready = true;
      int err = console_input_within(in_fd_, kEscapeWaitMs, &ready);
      if (err == 0 && !ready) {
        ++pending_pos_;
        return "\033";
      }
    }
    if (press.length == 0) {
      if (!read_more() && bytes.empty()) return "";
      if (editing_ && terminal_resumed()) redraw_key_prompt();
      continue;
    }
    if (press.key == Key::kCtrlD || press.key == Key::kEndOfInput) return "";
    pending_pos_ += press.length;
    return std::string(bytes.substr(0, press.length));
  }
}

void Console::end_line() {
  if (editing_ && !screen_line_.empty()) write("\n");
}

void Console::erase_line() {
  if (!editing_ || screen_line_.empty()) return;
  size_t columns = static_cast<size_t>(terminal_columns());
  size_t width = utf8_width(screen_line_);
  size_t rows = columns > 0 && width > 0 ? (width + columns - 1) / columns : 1;
  std::string text = "\r";
  if (rows > 1) text += "\033[" + std::to_string(rows - 1) + "A";
  text += "\033[J";
  fwrite(text.data(), 1, text.size(), out_);
  screen_line_.clear();
}

void Console::redraw_key_prompt() {
  std::string text = screen_line_.empty() ? last_line_ + "\n" : screen_line_;
  fwrite(text.data(), 1, text.size(), out_);
  fflush(out_);
}

void Console::write(std::string_view text) {
  fwrite(text.data(), 1, text.size(), out_);
  if (!editing_) return;
  // What stands before the cursor on its row, and the line before, for
  // redrawing a prompt.
  size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos) {
    screen_line_.append(text);
    return;
  }
  std::string_view before = text.substr(0, newline);
  size_t previous = before.rfind('\n');
  if (previous == std::string_view::npos) {
    last_line_ = screen_line_ + std::string(before);
  } else {
    last_line_.assign(before.substr(previous + 1));
  }
  screen_line_.assign(text.substr(newline + 1));
}

void Console::clear() {
  write("\033[2J");
  // A terminal keeps the cursor where it was; put it home as a console's
  // erase does. Redirected output keeps the exact bytes.
  if (out_is_terminal_) fputs("\033[H", out_);
  screen_line_.clear();
}

bool Console::read_more() {
  if (file_ended_) return false;
  if (pending_pos_ == pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
  }
  char buffer[4096];
  size_t n = 0;
  int err = read_console(in_fd_, buffer, sizeof buffer, &n);
  if (err == 0 && n > 0) {
    pending_.append(buffer, n);
    return true;
  }
  // A signal, such as the one for a resized window: the caller looks
  // again.
  if (err == EINTR) return true;
  if (err != 0) report_error("standard input", err);
  file_ended_ = true;
  return false;
}

int Console::next_byte() {
  while (pending_pos_ == pending_.size()) {
    if (!read_more()) return EOF;
  }
  return static_cast<unsigned char>(pending_[pending_pos_++]);
}

bool Console::take_line(bool cancellable) {
  discard();
  if (input_ended_) return false;
  fflush(out_);
  return editing_ ? edit_line(cancellable) : take_piped_line();
}

bool Console::take_piped_line() {
  for (;;) {
    int c = next_byte();
    // CR LF, as a script written on DOS ends its lines, is one line end.
    if (c == '\n' && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (c == EOF || c == kCtrlZ) {
      input_ended_ = true;
      return !line_.empty();
    }
    line_ += static_cast<char>(c);
    if (c == '\n') return true;
  }
}

void Console::cancel_line(LineEditor* editor, std::string* echo) {
  editor->cancel(echo);
  fwrite(echo->data(), 1, echo->size(), out_);
  fflush(out_);
  screen_line_.clear();
  // Keys typed ahead go with the dialogue, as a terminal's Ctrl-C drops
  // them.
  pending_.clear();
  pending_pos_ = 0;
  cancelled_ = true;
}

bool Console::edit_line(bool cancellable) {
  // Ctrl-C cancels a dialogue's answer: as a key, then, not a signal.
  RawMode raw(true, cancellable ? CtrlC::kIsKey : CtrlC::kInterrupts);
  LineEditor editor;
  std::string echo;
  // A filled-in value left as it was is no answer when input ends there.
  std::string initial = std::move(initial_);
  initial_.clear();
  editor.start(screen_line_, terminal_columns(), initial, &echo);
  for (;;) {
    follow_terminal(&editor, &echo);
    // Before any wait for the next key: a redraw must show at once.
    if (!echo.empty()) {
      fwrite(echo.data(), 1, echo.size(), out_);
      fflush(out_);
      echo.clear();
    }
    std::string_view bytes(pending_);
    bytes.remove_prefix(pending_pos_);
    KeyPress press = parse_key(bytes, file_ended_);
    if (press.length == 0) {
      // A key cut short at the end of input is taken as far as it goes.
      if (read_more() || !bytes.empty()) continue;
      // The terminal has gone: nobody is there to see an echo.
      return take_last_line(editor.text(), initial);
    }
    pending_pos_ += press.length;
    // Enter gives a CR; an LF right after it, as from text pasted with
    // CR LF line ends, is not a second line.
    bool lf_after_cr = line_ended_by_cr_ && bytes[0] == '\n';
    line_ended_by_cr_ = false;
    if (lf_after_cr) continue;
    Key key = press.key;
    if (key == Key::kEnter) {
      line_ended_by_cr_ = bytes[0] == '\r';
      break;
    }
    if (key == Key::kEndOfInput ||
        (key == Key::kCtrlD && editor.text().empty())) {
      input_ended_ = true;
      break;
    }
    if (key == Key::kInterrupt && cancellable) {
      cancel_line(&editor, &echo);
      return false;
    }
    editor.apply(key, bytes.substr(0, press.length), &echo);
  }
  editor.finish(&echo);
  fwrite(echo.data(), 1, echo.size(), out_);
  fflush(out_);
  screen_line_.clear();
  if (input_ended_) return take_last_line(editor.text(), initial);
  line_ = editor.text();
  line_ += '\n';
  return true;
}

bool Console::take_last_line(std::string_view text, std::string_view initial) {
  input_ended_ = true;
  line_.assign(text == initial ? std::string_view() : text);
  return !line_.empty();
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

bool read_field_line(Console& console, std::string* field,
                     std::string_view initial) {
  console.fill_in(initial);
  bool read = read_field_line(console, field);
  console.fill_in({});
  return read;
}

void wait_for_key(Console& console) {
  print(console, "Please press a key to continue ...\n");
  console.wait_for_pending_key();
}

void clear_screen(Console& console) { console.clear(); }

void print(Console& console, std::string_view text) { console.write(text); }
