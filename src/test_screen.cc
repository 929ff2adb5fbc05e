// A small model of a terminal's screen for tests.

#include "test_screen.h"

#include <utf8proc.h>

#include <algorithm>

namespace {

// An empty cell's text; a cell whose text is empty instead is the second column of the wide
// character to its left, and put() and resize() tell the two apart.
const std::string kBlank = " ";

}  // namespace

TestScreen::TestScreen(size_t rows, size_t columns)
    : columns_(columns),
      cells_(rows, std::vector<Cell>(columns, Cell{kBlank})),
      wrapped_(rows, false) {}

void TestScreen::feed(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char c = bytes[pos];
    // escape_ holds a sequence begun but not ended, so a sequence split between two feed() calls
    // is ended by the second. Only ESC [ sequences are read; one such as "\033[12C" ends at its
    // first byte from 0x40 to 0x7E, here 'C' with parameters "12".
    if (!escape_.empty()) {
      escape_ += c;
      ++pos;
      if (escape_.size() == 2 && c != '[') {
        unknown();
        escape_.clear();
      } else if (escape_.size() > 2 && c >= 0x40 && c <= 0x7E) {
        csi(std::string_view(escape_).substr(2, escape_.size() - 3), c);
        escape_.clear();
      }
      continue;
    }
    if (c == '\033') {
      escape_ = c;
      ++pos;
    } else if (c == '\r') {
      column_ = 0;
      pending_wrap_ = false;
      ++pos;
    } else if (c == '\n') {
      line_feed();
      ++pos;
    } else if (c == '\b') {
      // A character that filled the last column left the cursor on it with a wrap pending, so a
      // backspace only cancels the wrap.
      if (pending_wrap_) {
        pending_wrap_ = false;
      } else if (column_ > 0) {
        --column_;
      }
      ++pos;
    } else {
      utf8proc_int32_t code;
      auto length = utf8proc_iterate(
          reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + pos),
          static_cast<utf8proc_ssize_t>(bytes.size() - pos), &code);
      // Invalid UTF-8, and control characters not handled above, show as <?> and are skipped one
      // byte at a time.
      if (length <= 0 || code < 32 || code == 127) {
        unknown();
        ++pos;
        continue;
      }
      put(bytes.substr(pos, static_cast<size_t>(length)),
          static_cast<size_t>(utf8proc_charwidth(code)));
      pos += static_cast<size_t>(length);
    }
  }
}

void TestScreen::unknown() {
  understood_ = false;
  put("<?>", 3);
}

void TestScreen::line_feed() {
  pending_wrap_ = false;
  if (row_ + 1 < cells_.size()) {
    ++row_;
    return;
  }
  // At the bottom the screen scrolls: the top row and its wrap flag go, a blank row comes in, and
  // the cursor keeps its place.
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, Cell{kBlank});
  wrapped_.erase(wrapped_.begin());
  wrapped_.push_back(false);
}

void TestScreen::put(std::string_view character, size_t width) {
  if (width == 0) {
    // Combines with the character before it.
    size_t column = column_ > 0 && !pending_wrap_ ? column_ - 1 : column_;
    while (column > 0 && cells_[row_][column].text.empty()) --column;
    cells_[row_][column].text += character;
    return;
  }
  // A character that does not fit, such as a wide one with one column left, goes to the next row,
  // and the row it leaves is marked as running on.
  if (pending_wrap_ || column_ + width > columns_) {
    wrapped_[row_] = true;
    line_feed();
    column_ = 0;
  }
  auto& cells = cells_[row_];
  // Writing over half of a wide character erases its other half.
  if (column_ > 0 && cells[column_].text.empty()) cells[column_ - 1].text = " ";
  size_t after = column_ + width;
  if (after < columns_ && cells[after].text.empty()) cells[after].text = " ";
  cells[column_].text = std::string(character);
  for (size_t i = 1; i < width; ++i) cells[column_ + i].text.clear();
  column_ = after;
  // The cursor stays on the last column with a wrap pending, so a CR or backspace that comes next
  // stays on this row.
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    pending_wrap_ = true;
  }
}

void TestScreen::erase(size_t row, size_t from, size_t to) {
  for (size_t i = from; i < to && i < columns_; ++i) {
    cells_[row][i].text = kBlank;
  }
  if (to >= columns_) wrapped_[row] = false;
}

void TestScreen::csi(std::string_view parameters, char final) {
  size_t n = 0;
  bool other = false;
  // Digits run together into n, and any other byte, such as ';' or '?', sets other; a missing or
  // zero count means one. Moves stop at the edges and never scroll.
  for (char c : parameters) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<size_t>(c - '0');
    } else {
      other = true;
    }
  }
  size_t count = std::max<size_t>(n, 1);
  pending_wrap_ = false;
  if (final == 'A' && !other) {
    row_ -= std::min(row_, count);
  } else if (final == 'B' && !other) {
    row_ = std::min(row_ + count, cells_.size() - 1);
  } else if (final == 'C' && !other) {
    column_ = std::min(column_ + count, columns_ - 1);
  } else if (final == 'D' && !other) {
    column_ -= std::min(column_, count);
  } else if (final == 'H' && parameters.empty()) {
    row_ = column_ = 0;
  } else if (final == 'J' && n == 2) {
    for (size_t r = 0; r < cells_.size(); ++r) erase(r, 0, columns_);
  } else if (final == 'J' && parameters.empty()) {
    erase(row_, column_, columns_);
    for (size_t r = row_ + 1; r < cells_.size(); ++r) erase(r, 0, columns_);
  } else if (final == 'K' && parameters.empty()) {
    erase(row_, column_, columns_);
  } else {
    unknown();
  }
}

std::string TestScreen::row(size_t row) const {
  std::string text;
  for (const Cell& cell : cells_[row]) text += cell.text;
  // An all-blank row gives npos, and npos + 1 is 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TestScreen::text() const {
  size_t last = cells_.size();
  while (last > 0 && row(last - 1).empty()) --last;
  std::string text;
  for (size_t r = 0; r < last; ++r) text += row(r) + "\n";
  return text;
}

void TestScreen::resize(size_t columns) {
  // The lines as the program wrote them, and where the cursor is in them.
  std::vector<std::vector<Cell>> lines(1);
  size_t cursor_line = 0;
  size_t cursor_offset = 0;
  for (size_t r = 0; r < cells_.size(); ++r) {
    std::vector<Cell>& line = lines.back();
    if (r == row_) {
      cursor_line = lines.size() - 1;
      // For example, on row 2 of a line wrapped at 10 columns, column 3 gives 13, and column 9
      // with a wrap pending gives 20.
      cursor_offset = line.size() + column_ + (pending_wrap_ ? 1 : 0);
    }
    line.insert(line.end(), cells_[r].begin(), cells_[r].end());
    if (wrapped_[r]) continue;
    // Blanks are trimmed only back to the cursor, so spaces it has moved past are kept.
    size_t keep = r == row_ ? cursor_offset : 0;
    while (line.size() > keep && line.back().text == kBlank) line.pop_back();
    lines.emplace_back();
  }
  while (lines.size() > cursor_line + 1 && lines.back().empty()) {
    lines.pop_back();
  }
  size_t rows = cells_.size();
  columns_ = columns;
  cells_.assign(rows, std::vector<Cell>(columns, Cell{kBlank}));
  wrapped_.assign(rows, false);
  row_ = column_ = 0;
  pending_wrap_ = false;
  size_t new_row = 0, new_column = 0;
  bool new_pending = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) {
      line_feed();
      column_ = 0;
    }
    const std::vector<Cell>& line = lines[l];
    // i runs one past the last cell so that a cursor at the line's end is found; a cell followed
    // by an empty one is put as a wide character.
    for (size_t i = 0; i <= line.size(); ++i) {
      if (l == cursor_line && i == cursor_offset) {
        new_row = row_;
        new_column = column_;
        new_pending = pending_wrap_;
      }
      if (i == line.size() || line[i].text.empty()) continue;
      bool wide = i + 1 < line.size() && line[i + 1].text.empty();
      put(line[i].text, wide ? 2 : 1);
    }
  }
  row_ = new_row;
  column_ = new_column;
  pending_wrap_ = new_pending;
}
