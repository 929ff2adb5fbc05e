#include "console.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "test_util.h"
#include "text_file.h"

namespace {

// Every answer the console gives until its input ends.
std::vector<std::string> read_answers(Console& console) {
  std::vector<std::string> answers;
  std::string field;
  while (read_field_line(console, &field)) answers.push_back(field);
  // The end of input is for good.
  EXPECT_FALSE(read_field_line(console, &field));
  EXPECT_EQ(field, "");
  EXPECT_EQ(console.get_char(), EOF);
  return answers;
}

struct LineCase {
  const char* name;
  bool editing;
  std::string input;
  std::vector<std::string> answers;
  std::optional<std::string> echo;  // unchecked when absent
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase kLineCases[] = {
    {"Lines", false, "a\nb c\n", {"a", "b c"}, ""},
    {"LinesEchoed", true, "a\nb c\n", {"a", "b c"}, "a\nb c\n"},
    {"EmptyLine", false, "\n\nx\n", {"", "", "x"}, ""},
    {"EmptyLineEchoed", true, "\n", {""}, "\n"},
    {"SpacesKept", false, "  x  \n \n", {"  x  ", " "}, ""},
    {"SpacesKeptEchoed", true, "  x  \n", {"  x  "}, "  x  \n"},
    {"LastLineWithoutLineEnd", false, "a\nbc", {"a", "bc"}, ""},
    {"LastLineWithoutLineEndEditing", true, "a\nbc", {"a", "bc"}, std::nullopt},
    {"NoInput", false, "", {}, ""},
    {"CtrlZMidLine",
     false,
     "ab\x1a"
     "cd\nef\n",
     {"ab"},
     ""},
    {"CtrlZMidLineEditing",
     true,
     "ab\x1a"
     "cd\nef\n",
     {"ab"},
     std::nullopt},
    {"CtrlZStartOfLine", false, "ab\n\x1a\ncd\n", {"ab"}, ""},
    {"CtrlZStartOfLineEditing", true, "ab\n\x1a\ncd\n", {"ab"}, std::nullopt},
    {"CtrlDEndsInputWhenEditing",
     true,
     "a\n\x04"
     "b\nc\n",
     {"a"},
     std::nullopt},
    {"CtrlDIsByteWithoutEditing",
     false,
     "\x04"
     "b\n\x04\n",
     {"\x04"
      "b",
      "\x04"},
     ""},
    {"BackspaceErases", true, "ab\bc\n", {"ac"}, "ab\b \bc\n"},
    {"DeleteErases",
     true,
     "ab\x7f\x7f"
     "c\n",
     {"c"},
     "ab\b \b\b \bc\n"},
    {"BackspaceOnEmptyLine", true, "\b\x7fx\n", {"x"}, "x\n"},
    {"BackspaceIsByteWithoutEditing", false, "ab\b\x7f\n", {"ab\b\x7f"}, ""},
    {"EraseTwoByteChar", true, "a\xc3\xa9\x7f\n", {"a"}, "a\xc3\xa9\b \b\n"},
    {"EraseThreeByteChar",
     true,
     "\xe2\x82\xac\b\n",
     {""},
     "\xe2\x82\xac\b \b\n"},
    {"EraseFourByteChar",
     true,
     "x\xf0\x9f\x98\x80\by\n",
     {"xy"},
     "x\xf0\x9f\x98\x80\b \b\b \by\n"},
    {"CtrlUErasesLine",
     true,
     "abc\x15"
     "d\n",
     {"d"},
     "abc\b \b\b \b\b \bd\n"},
    {"CtrlUErasesOnlyCurrentLine",
     true,
     "a\nbc\x15\n",
     {"a", ""},
     "a\nbc\b \b\b \b\n"},
    {"EnterAsCr", true, "a\rb\r", {"a", "b"}, "a\nb\n"},
    // CR LF is one line end; any other CR stays in the line.
    {"CrLf", false, "a\r\n\r\nb\rc\r\n", {"a", "", "b\rc"}, ""},
    {"OnlyTheCrBeforeLf", false, "\ra\r\r\nb\r", {"\ra\r", "b\r"}, ""},
    {"CrLfEchoedAsOneLineEnd",
     true,
     "a\r\nb\n\r\n\n\r",
     {"a", "b", "", "", ""},
     "a\nb\n\n\n\n"},
    // Control characters that are no editing keys, escape sequences of
    // keys the console does not use and bytes that are no UTF-8 are not
    // stored, nor shown.
    {"ControlCharsNotStored",
     true,
     "a\tb\x07\x10\x1b[A\x1bOPc\x1b[15~\x1b[1;5Bd\n",
     {"abcd"},
     "abcd\n"},
    {"InvalidBytesNotStored",
     true,
     "\xc3\x1b\xa9x\x80\xc2\x9by\n",
     {"xy"},
     "xy\n"},
};

class ConsoleLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConsoleLineTest, ReadsAnswers) {
  const LineCase& c = GetParam();
  FakeConsole fake(c.input, c.editing);
  EXPECT_EQ(read_answers(fake.console()), c.answers);
  if (c.echo) {
    EXPECT_EQ(fake.output(), *c.echo);
  }
}

INSTANTIATE_TEST_SUITE_P(Input, ConsoleLineTest,
                         ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return info.param.name; });

// A filled-in answer: on a terminal the line starts out holding it, and
// Enter keeps it; through a pipe it is ignored and the bytes are as typed.
TEST(ConsoleTest, FilledInAnswer) {
  static const struct {
    const char* name;
    bool editing;
    std::string input;
    std::string initial;
    std::vector<std::string> answers;  // read_field_line(initial), then plain
    std::string echo;
  } kCases[] = {
      {"Enter keeps it",
       true,
       "\n",
       "2:5020/540",
       {"2:5020/540"},
       "2:5020/540\n"},
      {"edited",
       true,
       "\x7f\x7f"
       "12\r",
       "$25",
       {"$12"},
       "$25\b \b\b \b12\n"},
      {"only for one line", true, "\nx\n", "abc", {"abc", "x"}, "abc\nx\n"},
      {"pipe ignores it", false, "x\n\n", "abc", {"x", ""}, ""},
      {"pipe, empty line", false, "\n", "abc", {""}, ""},
      // Nothing typed: the end of input is no answer, filled in or not.
      {"end of input", true, "", "abc", {}, "abc"},
      {"Ctrl-Z", true, "\x1a", "abc", {}, "abc\n"},
      {"Ctrl-Z after an edit", true, "d\x1a", "abc", {"abcd"}, "abcd\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake(c.input, c.editing);
    std::vector<std::string> answers;
    std::string field;
    if (read_field_line(fake.console(), &field, c.initial)) {
      answers.push_back(field);
      while (read_field_line(fake.console(), &field)) answers.push_back(field);
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(fake.console().get_char(), EOF);
    EXPECT_EQ(fake.output(), c.echo);
  }
}

// The rest of a line already typed is the answer; nothing is filled in.
TEST(ConsoleTest, NothingFilledInWhileALineIsBeingRead) {
  FakeConsole fake("ab cd\n\n", true);
  Console& console = fake.console();
  EXPECT_EQ(console.get_char(), 'a');
  EXPECT_EQ(console.get_char(), 'b');
  std::string field;
  EXPECT_TRUE(read_field_line(console, &field, "zz"));
  EXPECT_EQ(field, " cd");
  EXPECT_TRUE(read_field_line(console, &field));
  EXPECT_EQ(field, "");
}

TEST(ConsoleTest, GetCharDeliversLineWithLineFeed) {
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing" : "not editing");
    FakeConsole fake("ab\nc", editing);
    Console& console = fake.console();
    EXPECT_EQ(console.get_char(), 'a');
    EXPECT_EQ(console.get_char(), 'b');
    EXPECT_EQ(console.get_char(), '\n');
    EXPECT_EQ(console.get_char(), 'c');
    EXPECT_EQ(console.get_char(), EOF);
    EXPECT_EQ(console.get_char(), EOF);
  }
}

TEST(ConsoleTest, CtrlZDeliversCharactersBeforeIt) {
  FakeConsole fake(
      "ab\x1a"
      "cd\n");
  Console& console = fake.console();
  EXPECT_EQ(console.get_char(), 'a');
  EXPECT_EQ(console.get_char(), 'b');
  EXPECT_EQ(console.get_char(), EOF);
  console.discard();
  EXPECT_EQ(console.get_char(), EOF);
}

TEST(ConsoleTest, DiscardDropsRestOfCurrentLineOnly) {
  FakeConsole fake("table\nx\n\ny\n");
  Console& console = fake.console();
  console.discard();  // nothing read yet: nothing to drop
  EXPECT_EQ(console.get_char(), 't');
  console.discard();
  EXPECT_EQ(console.get_char(), 'x');
  std::string field;
  EXPECT_TRUE(read_field_line(console, &field));
  EXPECT_EQ(field, "");
  // The line was consumed whole; discarding now must not eat the next one.
  console.discard();
  EXPECT_TRUE(read_field_line(console, &field));
  EXPECT_EQ(field, "");
  console.discard();
  EXPECT_EQ(console.get_char(), 'y');
}

TEST(ConsoleTest, DiscardKeepsLinesReadAheadInBulk) {
  // Far more than one read of input: the lines after the current one must
  // survive every discard.
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    input += static_cast<char>('a' + i % 26);
    input += std::string(i % 7, '-') + "\n";
  }
  FakeConsole fake(input);
  Console& console = fake.console();
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(console.get_char(), 'a' + i % 26) << "line " << i;
    console.discard();
  }
  EXPECT_EQ(console.get_char(), EOF);
}

TEST(ConsoleTest, WaitForKeyLeavesKeyPending) {
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing" : "not editing");
    FakeConsole fake("x\n", editing);
    wait_for_key(fake.console());
    wait_for_key(fake.console());
    // The wait echoes nothing; the key is echoed once the line is read.
    EXPECT_EQ(fake.output(),
              "Please press a key to continue ...\n"
              "Please press a key to continue ...\n");
    EXPECT_EQ(fake.console().get_char(), 'x');
  }
}

// On a terminal Enter or Space only ends the wait; through a pipe every
// byte stays for the next line.
TEST(ConsoleTest, WaitForKeyTakesEnterAndSpaceOnATerminal) {
  static const struct {
    const char* input;
    bool editing;
    const char* next_line;  // what the menu then reads
  } kCases[] = {
      {"\rt\r", true, "t"},   {" t\r", true, "t"},   {"\nt\n", true, "t"},
      {"\r\nt\r", true, "t"},  // a CR LF is one Enter
      {"\r\r", true, ""},      // the second Enter is the line's own
      {"xt\r", true, "xt"},   {" t\n", false, " t"}, {"\nt\n", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    FakeConsole fake(c.input, c.editing);
    wait_for_key(fake.console());
    std::string field;
    EXPECT_TRUE(read_field_line(fake.console(), &field));
    EXPECT_EQ(field, c.next_line);
  }
}

TEST(ConsoleTest, WaitForKeyReturnsAtEndOfInput) {
  for (const char* input : {"", "a\n", "a\x1a"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    FakeConsole fake(input);
    std::string field;
    read_field_line(fake.console(), &field);
    wait_for_key(fake.console());
    EXPECT_EQ(fake.output(), "Please press a key to continue ...\n");
    EXPECT_EQ(fake.console().get_char(), EOF);
  }
}

// Through a pipe whose writer stays open, a wait that took the key or
// ignored it would block for good.
TEST(ConsoleTest, WaitForKeyOnPipeReturnsWhileKeyIsPending) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k\nrest\n", 7), 7);
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Console console(fds[0], out, false);
    wait_for_key(console);
    wait_for_key(console);
    EXPECT_EQ(console.get_char(), 'k');
    console.discard();
    wait_for_key(console);
    std::string field;
    EXPECT_TRUE(read_field_line(console, &field));
    EXPECT_EQ(field, "rest");
    close(fds[1]);
    wait_for_key(console);
    EXPECT_EQ(console.get_char(), EOF);
  }
  fclose(out);
  close(fds[0]);
}

TEST(ConsoleTest, PendingKeyIsEchoedAsFirstCharacter) {
  FakeConsole fake("t\n", true);
  wait_for_key(fake.console());
  std::string field;
  EXPECT_TRUE(read_field_line(fake.console(), &field));
  EXPECT_EQ(field, "t");
  EXPECT_EQ(fake.output(), "Please press a key to continue ...\nt\n");
}

TEST(ConsoleTest, ClearScreenWritesEraseSequence) {
  FakeConsole fake("");
  clear_screen(fake.console());
  EXPECT_EQ(fake.output(), "\033[2J");

  // A regular file, as when output is redirected.
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Console console(STDIN_FILENO, out, false);
    clear_screen(console);
  }
  fflush(out);
  rewind(out);
  char buffer[16] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, out), 4u);
  EXPECT_STREQ(buffer, "\033[2J");
  fclose(out);
}

}  // namespace

namespace {

TEST(VisibleControlsTest, ShowsControlsAsTheyAreNamed) {
  static const struct {
    std::string_view text;
    std::string_view shown;
  } kCases[] = {
      {"Ann Smith", "Ann Smith"},
      {"", ""},
      {"a\nb", "a\nb"},
      {"\x1b[31mred\x1b[0m", "^[[31mred^[[0m"},
      {"\x1b]0;title\x07", "^[]0;title^G"},
      {"tab\there\r", "tab^Ihere^M"},
      {std::string_view("\0\x1f\x7f", 3), "^@^_^?"},
      // C1 controls, as characters or as bytes that are no UTF-8.
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"\x9b"
       "2J\x85",
       "\\x9b2J\\x85"},
      // Printable characters beyond ASCII stay, also those next to C1.
      {"\xc2\xa0\xc3\xa9\xe7\x8e\x8b", "\xc2\xa0\xc3\xa9\xe7\x8e\x8b"},
      {"\xff\xa0", "\xff\xa0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(visible_controls(c.text), c.shown);
  }
}

// Files and pipes get the exact bytes; only a terminal gets them visible.
TEST(VisibleControlsTest, OnlyOnATerminal) {
  FakeConsole fake("");
  EXPECT_FALSE(fake.console().out_is_terminal());
  EXPECT_EQ(fake.console().shown("\x1b[2J"), "\x1b[2J");
}

}  // namespace
