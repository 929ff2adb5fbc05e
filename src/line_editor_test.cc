#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys.h"
#include "test_screen.h"

namespace {

// A prompt on a screen of |columns|, and the keys typed at it: the editor's
// text and cursor against what the screen shows.
class EditorScreen {
 public:
  // The line starts out holding |initial|; |above| stands on the screen
  // before the prompt's row.
  EditorScreen(std::string_view prompt, size_t columns,
               std::string_view initial = "", std::string_view above = "")
      : screen_(10, columns), columns_(columns) {
    screen_.feed(above);
    screen_.feed(prompt);
    std::string echo;
    editor_.start(prompt, columns, initial, &echo);
    screen_.feed(echo);
  }

  // Types |bytes| as a terminal sends them.
  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      KeyPress press = parse_key(bytes, true);
      std::string echo;
      editor_.apply(press.key, bytes.substr(0, press.length), &echo);
      screen_.feed(echo);
      bytes.remove_prefix(press.length);
    }
  }

  void resize(size_t columns) {
    columns_ = columns;
    screen_.resize(columns);
    std::string echo;
    editor_.resize(columns, &echo);
    screen_.feed(echo);
  }

  const LineEditor& editor() const { return editor_; }
  const TestScreen& screen() const { return screen_; }

 private:
  TestScreen screen_;
  LineEditor editor_;
  size_t columns_;
};

const char kLeft[] = "\x1b[D";
const char kRight[] = "\x1b[C";

TEST(LineEditorTest, KeysGiveTheLine) {
  static const struct {
    const char* name;
    std::string keys;
    std::string text;
    size_t cursor_column;  // on the first row, after the prompt "> "
  } kCases[] = {
      {"typing", "Jon Smith", "Jon Smith", 11},
      {"left left backspace", std::string("Jon Smiht") + kLeft + kLeft + "\x7f",
       "Jon Smht", 8},
      {"insert in the middle", std::string("Jon Smht") + kLeft + kLeft + "i",
       "Jon Smiht", 9},
      {"SS3 and modified arrows",
       "abc\x1bOD\x1b[1;5D\x1b[1;2C"
       "X",
       "abXc", 5},
      {"home and end", "bc\x1b[Ha\x1b[Fd", "abcd", 6},
      {"home and end, VT forms", "bc\x1b[1~a\x1b[4~d", "abcd", 6},
      {"Ctrl-A and Ctrl-E",
       "bc\x01"
       "a\x05"
       "d",
       "abcd", 6},
      {"Ctrl-B and Ctrl-F",
       "ac\x02"
       "b\x06"
       "d",
       "abcd", 6},
      {"delete", std::string("abcd") + "\x1b[H\x1b[3~", "bcd", 2},
      {"Ctrl-D deletes inside the line", "abcd\x01\x04", "bcd", 2},
      {"Ctrl-K", std::string("abcd") + kLeft + kLeft + "\x0b", "ab", 4},
      {"Ctrl-U", std::string("abcd") + kLeft + "\x15", "d", 2},
      {"Ctrl-W", "ann smith  \x17", "ann ", 6},
      {"Ctrl-W twice", "ann smith\x17\x17", "", 2},
      {"unused keys ignored whole",
       "a\x1b[A\x1b[B\x1b[2~\x1b[5~\x1b[6~\x1bOP\x1b[15~\x1b[1;5Ab", "ab", 4},
      {"controls not stored",
       "a\tb\x07\x1b"
       "c",
       "abc", 5},
      {"backspace at the start", "\x7f\x1b[D\x1b[3~a", "a", 3},
      {"right at the end", std::string("a") + kRight + "b", "ab", 4},
      // Moves and erases go by whole characters as the terminal shows them.
      {"wide backspace", "\xe7\x8e\x8b\xe5\xb0\x8f\x7f", "\xe7\x8e\x8b", 4},
      {"wide left", std::string("\xe7\x8e\x8b\xe5\xb0\x8f") + kLeft + "x",
       "\xe7\x8e\x8bx\xe5\xb0\x8f", 5},
      {"accent goes with its letter",
       std::string("Jose\xcc\x81") + kLeft + "\x7f", "Joe\xcc\x81", 4},
      {"accent deleted with its letter",
       std::string("e\xcc\x81x") + "\x01\x1b[3~", "x", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EditorScreen s("> ", 80);
    s.type(c.keys);
    EXPECT_EQ(s.editor().text(), c.text);
    std::string shown = "> " + c.text;
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(s.screen().row(0), shown);
    EXPECT_EQ(s.screen().cursor_row(), 0u);
    EXPECT_EQ(s.screen().cursor_column(), c.cursor_column);
  }
}

// 王小明, Backspace, 明 showed "王小 明", and Ctrl-U left "王 王 王".
TEST(LineEditorTest, WideCharactersErasedWhole) {
  EditorScreen s("Name: ", 80);
  s.type("\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\x7f\xe6\x98\x8e");
  EXPECT_EQ(s.screen().text(), "Name: \xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\n");
  s.type("\x15");
  EXPECT_EQ(s.screen().text(), "Name:\n");
  EXPECT_EQ(s.screen().cursor_column(), 6u);
  EXPECT_EQ(s.editor().text(), "");
}

TEST(LineEditorTest, EditsAcrossTheWrap) {
  EditorScreen s("Name: ", 10);
  s.type("abcdefghij");  // four on the first row, six on the second
  EXPECT_EQ(s.screen().text(), "Name: abcd\nefghij\n");
  EXPECT_EQ(s.screen().cursor_row(), 1u);
  EXPECT_EQ(s.screen().cursor_column(), 6u);
  for (int i = 0; i < 7; ++i) s.type(kLeft);
  EXPECT_EQ(s.screen().cursor_row(), 0u);
  EXPECT_EQ(s.screen().cursor_column(), 9u);  // on the "d"
  s.type("\x7fX");
  EXPECT_EQ(s.editor().text(), "abXdefghij");
  EXPECT_EQ(s.screen().text(), "Name: abXd\nefghij\n");
  s.type("\x0b");
  EXPECT_EQ(s.screen().text(), "Name: abX\n");
  s.type(
      "\x05"
      "01234567890");
  EXPECT_EQ(s.screen().text(), "Name: abX0\n1234567890\n");
  EXPECT_EQ(s.screen().cursor_row(), 2u);  // a full row takes it on
  EXPECT_EQ(s.screen().cursor_column(), 0u);
  s.type("\x7f\x7f");
  EXPECT_EQ(s.screen().text(), "Name: abX0\n12345678\n");
  EXPECT_EQ(s.screen().cursor_row(), 1u);
  EXPECT_EQ(s.screen().cursor_column(), 8u);
  EXPECT_EQ(s.editor().text(), "abX012345678");
}

// A wide character that does not fit at the end of a row starts the next,
// and the editor counts the column it leaves empty.
TEST(LineEditorTest, WideCharacterAtTheRowEnd) {
  EditorScreen s("> ", 6);
  s.type("abc\xe7\x8e\x8b\xe5\xb0\x8f");
  EXPECT_EQ(s.screen().text(), "> abc\n\xe7\x8e\x8b\xe5\xb0\x8f\n");
  s.type("\x01\x1b[3~");
  EXPECT_EQ(s.screen().text(), "> bc\xe7\x8e\x8b\n\xe5\xb0\x8f\n");
  s.type("\x05\x7f\x7f");
  EXPECT_EQ(s.screen().text(), "> bc\n");
  EXPECT_EQ(s.screen().cursor_column(), 4u);
}

// A line that starts out holding a value shows it after the prompt, with
// the cursor at its end, and every key edits it as if it had been typed.
// A control character in it, as a hand-edited file may hold, is drawn
// visible and kept as it is.
TEST(LineEditorTest, StartsHoldingAValue) {
  static const struct {
    const char* name;
    size_t columns;
    std::string initial;
    std::string keys;
    std::string text;
    std::string screen;
    size_t cursor_row;
    size_t cursor_column;
  } kCases[] = {
      {"kept", 80, "2:5020/540", "", "2:5020/540", "Node: 2:5020/540\n", 0, 16},
      {"backspace and type", 80, "2026-11-17",
       "\x7f"
       "8",
       "2026-11-18", "Node: 2026-11-18\n", 0, 16},
      {"home and type", 80, "abc", "\x01X", "Xabc", "Node: Xabc\n", 0, 7},
      {"Ctrl-U empties it", 80, "abc", "\x15", "", "Node:\n", 0, 6},
      {"wide characters", 80, "\xe7\x8e\x8b\xe5\xb0\x8f", std::string(kLeft),
       "\xe7\x8e\x8b\xe5\xb0\x8f", "Node: \xe7\x8e\x8b\xe5\xb0\x8f\n", 0, 8},
      {"wraps", 10, "abcdefghij", "", "abcdefghij", "Node: abcd\nefghij\n", 1,
       6},
      {"fills its last row", 10, "abcdefghijklmn", "", "abcdefghijklmn",
       "Node: abcd\nefghijklmn\n", 2, 0},
      {"edited across the wrap", 10, "abcdefghij", "\x01\x1b[3~", "bcdefghij",
       "Node: bcde\nfghij\n", 0, 6},
      {"escape shown, not sent", 80, "a\x1b[2Jb", "", "a\x1b[2Jb",
       "Node: a^[[2Jb\n", 0, 13},
      {"control erased whole", 80, "a\tb", "\x02\x7f", "ab", "Node: ab\n", 0,
       7},
      {"C1 control shown", 80, "x\xc2\x9by", "", "x\xc2\x9by",
       "Node: x\\xc2\\x9by\n", 0, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EditorScreen s("Node: ", c.columns, c.initial);
    s.type(c.keys);
    EXPECT_EQ(s.editor().text(), c.text);
    EXPECT_EQ(s.screen().text(), c.screen);
    EXPECT_TRUE(s.screen().understood());
    EXPECT_EQ(s.screen().cursor_row(), c.cursor_row);
    EXPECT_EQ(s.screen().cursor_column(), c.cursor_column);
  }
}

TEST(LineEditorTest, RedrawsAfterAResize) {
  EditorScreen s("Name: ", 20);
  s.type("abcdefghijklmnopqrstuvwxyz");
  s.type("\x01\x1b[C\x1b[C");
  s.resize(12);
  EXPECT_EQ(s.screen().text(), "Name: abcdef\nghijklmnopqr\nstuvwxyz\n");
  s.type("\x7f");
  EXPECT_EQ(s.editor().text(), "acdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(s.screen().text(), "Name: acdefg\nhijklmnopqrs\ntuvwxyz\n");
  EXPECT_EQ(s.screen().cursor_row(), 0u);
  EXPECT_EQ(s.screen().cursor_column(), 7u);
  s.resize(40);
  s.type("\x05!");
  EXPECT_EQ(s.screen().text(), "Name: acdefghijklmnopqrstuvwxyz!\n");
}

// |line| as a screen |columns| wide shows it, after the line |above|.
std::string wrapped_screen(std::string_view above, std::string_view line,
                           size_t columns) {
  std::string text = std::string(above) + "\n";
  for (size_t pos = 0; pos < line.size(); pos += columns) {
    text += std::string(line.substr(pos, columns)) + "\n";
  }
  return text;
}

// Shrinking the window so that the text before the cursor fills its rows
// exactly once drew the prompt over the line above, and Backspace then drew
// it a second time.
TEST(LineEditorTest, RedrawsExactlyAfterAResize) {
  const std::string kPrompt = "  Fido node #: ";  // 15 columns
  const std::string kAbove = "Add a node ...";
  static const struct {
    const char* name;
    size_t length;  // of the text typed at 80 columns
    size_t left;    // then the cursor moved left so often
    std::vector<size_t> widths;
  } kCases[] = {
      {"one row, exactly full after", 25, 0, {40}},
      {"wrapped, rows exactly full after", 105, 0, {40}},
      {"typed past a full row at 80, then narrower", 70, 0, {33}},
      {"cursor inside, at a row's end", 60, 20, {40}},
      {"cursor inside, not at a row's end", 60, 7, {33}},
      {"two resizes", 105, 3, {40, 27}},
      {"wider", 105, 0, {120}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EditorScreen s(kPrompt, 80, "", kAbove + "\r\n");
    std::string text;
    for (size_t i = 0; i < c.length; ++i)
      text += static_cast<char>('a' + i % 26);
    s.type(text);
    for (size_t i = 0; i < c.left; ++i) s.type(kLeft);
    size_t width = 80;
    for (size_t w : c.widths) {
      s.resize(w);
      width = w;
      EXPECT_EQ(s.screen().text(),
                wrapped_screen(kAbove, kPrompt + text, width));
    }
    s.type("\x7fXY");
    size_t at = c.length - c.left - 1;
    text.replace(at, 1, "XY");
    EXPECT_EQ(s.editor().text(), text);
    EXPECT_EQ(s.screen().text(), wrapped_screen(kAbove, kPrompt + text, width));
    size_t cursor = kPrompt.size() + at + 2;
    EXPECT_EQ(s.screen().cursor_row(), 1 + cursor / width);
    EXPECT_EQ(s.screen().cursor_column(), cursor % width);
    EXPECT_TRUE(s.screen().understood());
  }
}

}  // namespace
