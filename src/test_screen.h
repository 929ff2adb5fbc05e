// A small model of a terminal's screen for tests: what a user would see
// after the program's output. It knows what the program sends a terminal:
// UTF-8 text with the widths of utf8proc, CR, LF, Backspace, and the CSI
// sequences A, B, C, D (cursor moves), H (home), J and K (erase). Rows wrap
// at the last column as xterm's do: the cursor waits there until the next
// character, and a wide character that does not fit goes to the next row.
// Anything else is shown as "<?>" and noted, so that a test sees it.
#ifndef VEXLOR_TEST_SCREEN_H_
#define VEXLOR_TEST_SCREEN_H_

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

class TestScreen {
 public:
  TestScreen(size_t rows, size_t columns);

  void feed(std::string_view bytes);

  // Row |row| without its trailing blanks.
  std::string row(size_t row) const;
  // All rows with text, trailing blank rows left out, each ending in '\n'.
  std::string text() const;
  // False once anything the model does not know has come.
  bool understood() const { return understood_; }
  size_t cursor_row() const { return row_; }
  size_t cursor_column() const { return column_; }

  // The window is |columns| wide now. Lines that wrapped are wrapped anew,
  // and the cursor keeps its place in the text, as tmux and most
  // terminals do.
  void resize(size_t columns);

 private:
  struct Cell {
    std::string text;  // empty for the right half of a wide character
  };
  void put(std::string_view character, size_t width);
  void unknown();
  void line_feed();
  void csi(std::string_view parameters, char final);
  void erase(size_t row, size_t from, size_t to);

  size_t columns_;
  std::vector<std::vector<Cell>> cells_;
  std::vector<bool> wrapped_;  // the row went on, by wrapping, in the next
  size_t row_ = 0;
  size_t column_ = 0;
  bool pending_wrap_ = false;
  std::string escape_;  // an escape sequence not yet complete
  bool understood_ = true;
};

#endif  // VEXLOR_TEST_SCREEN_H_
