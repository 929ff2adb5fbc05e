// The line being typed at a prompt on a terminal, and how the screen shows it.

#include "line_editor.h"

#include "utf8.h"

namespace {

// Columns of the character of |length| bytes at text[pos] as the editor
// draws it: a control character, which a value given to start with may
// hold, in its visible form.
size_t drawn_width(std::string_view text, size_t pos, size_t length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  bool control = length == 1 ? byte(pos) < 32 || byte(pos) == 127 ||
                                   (byte(pos) >= 0x80 && byte(pos) < 0xA0)
                             : byte(pos) == 0xC2 && byte(pos + 1) < 0xA0;
  if (!control) return utf8_char_width(text, pos, length);
  return visible_controls(text.substr(pos, length)).size();
}

// Where the cursor is after |text| is written from |from| on a terminal
// |width| columns wide. A character that does not fit in the rest of a row
// goes to the next one; column |width| means the row is full.
ScreenPlace advance(ScreenPlace from, std::string_view text, size_t width) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_char_length(text, pos);
    size_t columns = drawn_width(text, pos, length);
    pos += length;
    if (columns == 0) continue;
    if (from.column + columns > width) from = {from.row + 1, 0};
    from.column += columns;
  }
  return from;
}

// A full row leaves the cursor at the start of the next.
ScreenPlace wrapped(ScreenPlace place, size_t width) {
  if (place.column >= width) return {place.row + 1, 0};
  return place;
}

// Takes the cursor from the end of a full row to the start of the next.
// A space wraps it there as typing would, so that the terminal keeps the
// rows one line and wraps them anew when its width changes; a line feed
// would split the line there.
constexpr char kNextRow[] = " \r";

void append_csi(std::string* echo, size_t count, char final) {
  if (count == 0) return;
  *echo += "\033[";
  if (count > 1) *echo += std::to_string(count);
  *echo += final;
}

// Moves the terminal's cursor between two places.
void move(ScreenPlace from, ScreenPlace to, std::string* echo) {
  if (from.row == to.row) {
    if (to.column < from.column) append_csi(echo, from.column - to.column, 'D');
    if (to.column > from.column) append_csi(echo, to.column - from.column, 'C');
    return;
  }
  if (to.row < from.row) append_csi(echo, from.row - to.row, 'A');
  if (to.row > from.row) append_csi(echo, to.row - from.row, 'B');
  *echo += '\r';
  append_csi(echo, to.column, 'C');
}

}  // namespace

void LineEditor::start(std::string_view prompt, size_t width) {
  prompt_ = prompt;
  text_.clear();
  cursor_ = 0;
  width_ = width > 0 ? width : 80;
  end_ = advance({0, 0}, prompt_, width_);
}

void LineEditor::start(std::string_view prompt, size_t width,
                       std::string_view initial, std::string* echo) {
  start(prompt, width);
  if (initial.empty()) return;
  text_ = initial;
  cursor_ = text_.size();
  end_ = advance(end_, text_, width_);
  *echo += visible_controls(text_);
  if (end_.column >= width_) *echo += kNextRow;
}

size_t LineEditor::width_at(size_t pos) const {
  return drawn_width(text_, pos, utf8_char_length(text_, pos));
}

ScreenPlace LineEditor::place_of(size_t pos) const {
  ScreenPlace place = advance({0, 0}, prompt_, width_);
  place = advance(place, std::string_view(text_).substr(0, pos), width_);
  if (pos < text_.size() && place.column + width_at(pos) > width_) {
    place = {place.row + 1, 0};
  }
  return wrapped(place, width_);
}

size_t LineEditor::previous_stop(size_t pos) const {
  do {
    pos -= utf8_last_char_length(std::string_view(text_).substr(0, pos));
  } while (pos > 0 && width_at(pos) == 0);
  return pos;
}

size_t LineEditor::next_stop(size_t pos) const {
  do {
    pos += utf8_char_length(text_, pos);
  } while (pos < text_.size() && width_at(pos) == 0);
  return pos;
}

void LineEditor::apply(Key key, std::string_view bytes, std::string* echo) {
  bool at_start = cursor_ == 0;
  bool at_end = cursor_ == text_.size();
  switch (key) {
    case Key::kText:
      insert(bytes, echo);
      break;
    case Key::kLeft:
      if (!at_start) move_to(previous_stop(cursor_), echo);
      break;
    case Key::kRight:
      if (!at_end) move_to(next_stop(cursor_), echo);
      break;
    case Key::kHome:
      move_to(0, echo);
      break;
    case Key::kEnd:
      move_to(text_.size(), echo);
      break;
    case Key::kBackspace:
      if (!at_start) erase(previous_stop(cursor_), cursor_, echo);
      break;
    case Key::kDelete:
    case Key::kCtrlD:
      if (!at_end) erase(cursor_, next_stop(cursor_), echo);
      break;
    case Key::kKillToEnd:
      erase(cursor_, text_.size(), echo);
      break;
    case Key::kKillToStart:
      erase(0, cursor_, echo);
      break;
    case Key::kKillWord: {
      size_t from = cursor_;
      while (from > 0 && text_[from - 1] == ' ') --from;
      while (from > 0 && text_[from - 1] != ' ') --from;
      erase(from, cursor_, echo);
      break;
    }
    default:
      break;
  }
}

void LineEditor::insert(std::string_view bytes, std::string* echo) {
  bool at_end = cursor_ == text_.size();
  ScreenPlace before = at_end ? wrapped(end_, width_) : place_of(cursor_);
  text_.insert(cursor_, bytes);
  cursor_ += bytes.size();
  size_t columns = utf8_width(bytes);
  // Typing at the end needs only the character, and a new row when it
  // fills this one: most terminals would wait for the next character
  // before they start it.
  if (at_end && columns > 0 && before.column + columns <= width_) {
    *echo += bytes;
    end_ = {before.row, before.column + columns};
    if (end_.column == width_) *echo += kNextRow;
    return;
  }
  end_ = advance(advance({0, 0}, prompt_, width_), text_, width_);
  redraw(before.row, echo);
}

void LineEditor::erase(size_t from, size_t to, std::string* echo) {
  if (from >= to) return;
  bool at_end = cursor_ == to && to == text_.size();
  ScreenPlace old_end = wrapped(end_, width_);
  size_t row = place_of(cursor_).row;
  text_.erase(from, to - from);
  cursor_ = from;
  end_ = advance(advance({0, 0}, prompt_, width_), text_, width_);
  ScreenPlace new_end = wrapped(end_, width_);
  // Erasing at the end of a row needs only Backspace, space, Backspace for
  // every column.
  if (at_end && old_end.row == new_end.row && old_end.column > new_end.column) {
    for (size_t i = new_end.column; i < old_end.column; ++i) *echo += "\b \b";
    return;
  }
  redraw(row, echo);
}

void LineEditor::move_to(size_t pos, std::string* echo) {
  move(place_of(cursor_), place_of(pos), echo);
  cursor_ = pos;
}

void LineEditor::redraw(size_t row, std::string* echo) {
  // Up from the cursor's |row| to the prompt's first, then everything
  // again, and whatever is left of the old text erased.
  append_csi(echo, row, 'A');
  *echo += '\r';
  *echo += prompt_;
  *echo += visible_controls(text_);
  if (end_.column >= width_) *echo += kNextRow;
  *echo += "\033[J";
  move(wrapped(end_, width_), place_of(cursor_), echo);
}

void LineEditor::resize(size_t width, std::string* echo) {
  width_ = width > 0 ? width : 80;
  ScreenPlace after_prompt = advance({0, 0}, prompt_, width_);
  end_ = advance(after_prompt, text_, width_);
  // The terminal has wrapped the line anew, the cursor where it was in the
  // text. When what stands before it fills its row exactly, the terminal
  // keeps the cursor at that row's end, not at the start of the next.
  std::string_view before = std::string_view(text_).substr(0, cursor_);
  redraw(advance(after_prompt, before, width_).row, echo);
}

void LineEditor::draw_anew(size_t width, std::string* echo) {
  width_ = width > 0 ? width : 80;
  end_ = advance(advance({0, 0}, prompt_, width_), text_, width_);
  redraw(0, echo);
}

void LineEditor::cancel(std::string* echo) {
  move_to(text_.size(), echo);
  *echo += "^C\n";
}

void LineEditor::finish(std::string* echo) {
  move_to(text_.size(), echo);
  // A full last row has already taken the cursor to the next.
  if (end_.column < width_) *echo += '\n';
}
