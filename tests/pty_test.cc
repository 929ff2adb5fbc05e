// The program on a pseudo-terminal: keys typed one by one, the screen read
// back. The terminal turns each "\n" the program writes into "\r\n", and
// Enter arrives as "\r".

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "process.h"
#include "test_screen.h"

using namespace std::chrono_literals;

namespace {

const char kKeyWait[] = "Please press a key to continue ...\r\n";
const char kCommandPrompt[] = "\r\n +--[Command (ACDTQ)]-----+: ";

// Waits until |prompt| is on the screen and |program| reads its answer,
// then types |keys|. Does nothing once a step has failed, so that a broken
// dialogue fails at once instead of at every later step.
void answer(PtyProcess& program, std::string_view prompt,
            std::string_view keys) {
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(program.expect(prompt));
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.send(keys);
}

// Chooses |letter| from the menu: the key that ends the key wait is the
// command's first character, then Enter.
void command(PtyProcess& program, char letter) {
  answer(program, kKeyWait, std::string(1, letter));
  answer(program, kCommandPrompt + std::string(1, letter), "\r");
}

// |program| must end by itself with status 0 and leave the terminal as it
// found it.
void expect_clean_exit(PtyProcess& program) {
  if (::testing::Test::HasFatalFailure()) return;
  std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status.has_value())
      << "still running; the screen: " << program.screen();
  EXPECT_TRUE(exited_with_zero(*status));
  struct termios now;
  ASSERT_TRUE(program.settings(&now));
  EXPECT_TRUE(same_terminal_settings(program.initial_settings(), now));
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_TRUE(now.c_lflag & ECHO);
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.start(dir_.path())); }

  void answer(std::string_view prompt, std::string_view keys) {
    ::answer(program_, prompt, keys);
  }
  void command(char letter) { ::command(program_, letter); }
  void expect_clean_exit() { ::expect_clean_exit(program_); }

  std::string contents(std::string_view name) {
    return read_file(dir_.file(name)).value_or("<no such file>");
  }

  TempDir dir_;
  PtyProcess program_;
};

// As PtyTest, but the test starts the program, once it has written
// vexlor.ini: the program reads it as it starts.
class PtySettingsTest : public PtyTest {
 protected:
  void SetUp() override {}
  void start() { ASSERT_TRUE(program_.start(dir_.path())); }
};

TEST_F(PtyTest, MenuWaitsForAKeyWhichBecomesTheCommand) {
  ASSERT_TRUE(program_.expect(
      "Please use the menu options.  Press \"Q\" to quit.\r\n\r\n"));
  ASSERT_TRUE(program_.expect(kKeyWait));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  EXPECT_TRUE(program_.expect_absent("MENU", 500ms));
  program_.send("t");
  // On a terminal the erase also moves the cursor home.
  ASSERT_TRUE(program_.expect("\033[2J\033[H\r\n +--[MENU]"));
  // The key is echoed once, as the first character typed at the prompt.
  ASSERT_TRUE(program_.expect(std::string(kCommandPrompt) + "t"));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  EXPECT_TRUE(program_.expect_absent("Node #", 300ms));
  program_.send("\r");
  ASSERT_TRUE(program_.expect(
      "\r\nNode #        Sysop Name             Date Paid     Bal. \r\n"
      "-------------------------------------------------------------------"
      "------------\r\n"
      "0 nodes, $0.00 paid, $0.00 owed\r\n" +
      std::string(kKeyWait)));
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

TEST_F(PtyTest, LineEditing) {
  command('a');
  // Backspace and DEL erase a character, also one of several bytes; Ctrl-U
  // erases the line; erasing an empty line does nothing.
  answer("  Fido node #: ",
         "ab\x7f"
         "c\r");
  ASSERT_TRUE(program_.expect("ab\b \bc\r\n"));
  answer("     BBS name: ", "xyz\x15Wall\x08\x08ll\r");
  ASSERT_TRUE(program_.expect("xyz\b \b\b \b\b \bWall\b \b\b \bll\r\n"));
  answer("Name of sysop: ", "J\xC3\xB6\x7fo\r");
  ASSERT_TRUE(program_.expect("J\xC3\xB6\b \bo\r\n"));
  answer("      Phone #: ", "\x7f\x15 1 \r");
  ASSERT_TRUE(program_.expect(" 1 \r\n"));
  for (const char* label :
       {"       Street: ", "         City: ", "     Province: ",
        "  Postal Code: ", "      Country: "}) {
    answer(label, "v\r");
  }
  answer("    Date paid: ",
         "2026-03-06\x7f"
         "5\r");
  answer("  Amount Paid: ", "7\r");
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "ac\r\nWall\r\nJo\r\n 1 \r\nv\r\nv\r\nv\r\nv\r\nv\r\n"
            "2026-03-05\r\n7\r\n");
}

const char* const kFieldPrompts[] = {
    "  Fido node #: ", "     BBS name: ", "Name of sysop: ", "      Phone #: ",
    "       Street: ", "         City: ", "     Province: ", "  Postal Code: ",
    "      Country: ", "    Date paid: ", "  Amount Paid: ",
};

// With a nodelist set, Add fills in what the list knows of a listed node
// once its number is typed: a few Enters take it. An unlisted node is
// asked for as before.
TEST_F(PtySettingsTest, AddFillsInAListedNodeFromTheNodelist) {
  write_file(dir_.file("vexlor.ini"), "[nodelist]\nfile = NODELIST\n");
  write_file(dir_.file("NODELIST"),
             ";A Test Nodelist for Friday, March 6, 2026 -- Day number 65 : "
             "0\r\n"
             "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300\r\n"
             "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-495-555-0100,300\r\n"
             "Hub,1042,Wall_BBS,Moscow,J\xc3\xbcrgen_M\xc3\xbcller,"
             "7-495-555-0142,33600,CM\r\n\x1a");
  start();
  command('a');
  answer(kFieldPrompts[0], "2:5020/1042\r");
  ASSERT_TRUE(program_.expect("From the nodelist NODELIST (Hub):\r\n"));
  for (size_t i = 1; i < 9; ++i) answer(kFieldPrompts[i], "\r");
  answer(kFieldPrompts[9], "2026-03-01\r");
  answer(kFieldPrompts[10], "30\r");
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "2:5020/1042\r\nWall BBS\r\nJ\xc3\xbcrgen M\xc3\xbcller\r\n"
            "7-495-555-0142\r\n\r\nMoscow\r\n\r\n\r\n\r\n"
            "2026-03-01\r\n30\r\n");
}

// What the terminal shows after everything the program wrote so far.
std::string screen_text(const PtyProcess& program) {
  TestScreen screen(25, 80);
  screen.feed(program.screen());
  return screen.text();
}

// The keys a terminal sends for cursor and function keys, typed at the
// eleven prompts of Add, and the fields they store.
TEST_F(PtyTest, KeysEditTheLine) {
  const std::string kLeft = "\x1b[D";
  static const struct {
    const char* name;
    std::string keys;
    const char* stored;
  } kCases[] = {
      {"left, backspace, end", "Jon Smiht" + kLeft + "\x7f\x1b[Fh",
       "Jon Smith"},
      {"SS3 arrows and Home",
       "bc\x1bOD\x1bOD"
       "a\x1bOHx",
       "xabc"},
      {"wide characters",
       "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\x7f\xe6\x98\x8e",
       "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e"},
      {"Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F",
       "bd\x01"
       "a\x05\x02"
       "c\x06"
       "e",
       "abcde"},
      {"Delete", "xabc\x1b[H\x1b[3~", "abc"},
      {"Ctrl-K", "abcxyz" + kLeft + kLeft + kLeft + "\x0b", "abc"},
      {"Ctrl-U", "xyzabc" + kLeft + kLeft + kLeft + "\x15", "abc"},
      {"Ctrl-W", "Ann Smith\x17Lee", "Ann Lee"},
      {"keys not used, controls",
       "a\x1b[A\x1b[B\x1bOP\x1b[15~\x1b[2~\x1b[5~"
       "\x1b[1;5Ab\tc\x07",
       "abc"},
      // The date and the amount must pass their checks.
      {"VT Home and End", "026-03-0\x1b[1~2\x1b[4~5", "2026-03-05"},
      {"modified arrows",
       "15\x1b[1;5D"
       "2\x1b[1;2C"
       "0",
       "1250"},
  };
  static_assert(std::size(kCases) == std::size(kFieldPrompts));
  command('a');
  std::string stored;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    answer(kFieldPrompts[i], kCases[i].keys + "\r");
    ASSERT_TRUE(program_.expect("\r\n"));
    stored += kCases[i].stored + std::string("\r\n");
  }
  ASSERT_TRUE(program_.expect(kKeyWait));
  // What the screen shows is what was stored.
  std::string screen = screen_text(program_);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_NE(
        screen.find(kFieldPrompts[i] + std::string(kCases[i].stored) + "\n"),
        std::string::npos)
        << kCases[i].name << " in:\n"
        << screen;
  }
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"), stored);
}

// 王小明, Backspace, 明 showed "王小 明"; Ctrl-U left "王 王 王".
TEST_F(PtyTest, BackspaceOverWideCharacters) {
  command('a');
  answer(kFieldPrompts[0],
         "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\x7f\xe6\x98\x8e\r");
  answer(kFieldPrompts[1], "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\x15x\r");
  ASSERT_TRUE(program_.expect(kFieldPrompts[2]));
  EXPECT_NE(screen_text(program_).find(
                "\n  Fido node #: \xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\n"
                "     BBS name: x\n"
                "Name of sysop:\n"),
            std::string::npos)
      << screen_text(program_);
  answer("", "\x04");
  expect_clean_exit();
}

// An arrow ends the key wait like any key, and is then ignored whole.
TEST_F(PtyTest, ArrowAtTheKeyWait) {
  answer(kKeyWait, "\x1b[A");
  ASSERT_TRUE(program_.expect(kCommandPrompt));
  answer("", "t\r");
  ASSERT_TRUE(program_.expect("Node #"));
  answer(kKeyWait, "q\r");
  expect_clean_exit();
  EXPECT_EQ(program_.screen().find("\x1b[A"), std::string::npos);
  EXPECT_EQ(program_.screen().find("^["), std::string::npos);
}

// A line longer than the terminal is edited across the wrap, and drawn
// anew when the window changes its width.
TEST_F(PtyTest, LongLinesWrapAndFollowAResize) {
  command('a');
  const std::string kLong = std::string(60, 'a') + std::string(60, 'b');
  answer(kFieldPrompts[0], kLong +
                               "\x1b[H\x1b[C\x1b[C"
                               "X");
  EXPECT_TRUE(program_.expect_absent("never", 300ms));  // all drawn
  TestScreen screen(25, 80);
  screen.feed(program_.screen());
  program_.resize(50);
  screen.resize(50);
  size_t seen = program_.screen().size();
  EXPECT_TRUE(program_.expect_absent("never", 300ms));  // the redraw
  program_.send(
      "Y\x1b[F"
      "Z\r");
  ASSERT_TRUE(program_.expect(kFieldPrompts[1]));
  screen.feed(std::string_view(program_.screen()).substr(seen));
  const std::string kStored =
      "aaXY" + std::string(58, 'a') + std::string(60, 'b') + "Z";
  std::string line = "  Fido node #: " + kStored;
  std::string expected;
  for (size_t pos = 0; pos < line.size(); pos += 50) {
    expected += line.substr(pos, 50) + "\n";
  }
  EXPECT_NE(screen.text().find(expected + "     BBS name:\n"),
            std::string::npos)
      << screen.text();
  answer("", "\x04");
  expect_clean_exit();
}

// Shrinking the window to 40 columns, where the answer fills its rows
// exactly, once drew the prompt over the line above it, and Backspace then
// drew the prompt line a second time.
TEST_F(PtyTest, ShrinkingDuringAWrappedAnswerRedrawsExactly) {
  command('a');
  std::string typed;
  for (int i = 0; i < 105; ++i) typed += static_cast<char>('a' + i % 26);
  answer(kFieldPrompts[0], typed);
  ASSERT_TRUE(program_.expect(typed.substr(typed.size() - 20)));
  TestScreen screen(25, 80);
  screen.feed(program_.screen());
  size_t seen = program_.screen().size();
  program_.resize(40);
  screen.resize(40);
  ASSERT_TRUE(program_.expect("\033[J"));  // the redraw has come
  program_.send("\x7f");
  ASSERT_TRUE(program_.expect("\033[J"));
  EXPECT_TRUE(program_.expect_absent("never", 200ms));  // and nothing more
  screen.feed(std::string_view(program_.screen()).substr(seen));
  std::string line = kFieldPrompts[0] + typed.substr(0, typed.size() - 1);
  std::string expected = "Add a user to the database ...\n";
  for (size_t pos = 0; pos < line.size(); pos += 40) {
    expected += line.substr(pos, 40) + "\n";
  }
  std::string text = screen.text();
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
  EXPECT_EQ(text.find(kFieldPrompts[0]), text.rfind(kFieldPrompts[0])) << text;
  EXPECT_EQ(screen.cursor_column(), line.size() % 40);
  EXPECT_TRUE(screen.understood());
  program_.send("\r");
  answer(kFieldPrompts[1], "\x04");
  expect_clean_exit();
}

// A record holding escape sequences cannot move the cursor, change colours
// or set the window title: D and T show its control characters.
TEST_F(PtyTest, ControlCharactersInRecordsAreShownNotSent) {
  write_file(
      dir_.file("node_db.dbt"),
      "1:249/108\r\n\xc2\x9b"
      "2JWall\r\n\x1b]0;pwned\x07"
      "Ann\x1b[31m\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n2026-03-01\r\n5\r\n");
  command('d');
  ASSERT_TRUE(program_.expect("  BBS Name: \\xc2\\x9b2JWall\r\n"));
  ASSERT_TRUE(program_.expect("     Sysop: ^[]0;pwned^GAnn^[[31m\r\n"));
  answer(kKeyWait, "t");
  answer(std::string(kCommandPrompt) + "t", "\r");
  ASSERT_TRUE(program_.expect(kKeyWait));
  // The row keeps its columns on the screen.
  TestScreen screen(25, 80);
  screen.feed(program_.screen());
  std::string table = screen.text();
  size_t row = table.find("1:249/108     ^[]0;pwned^GAnn^[[3  ");
  ASSERT_NE(row, std::string::npos) << table;
  EXPECT_EQ(table.substr(row + 49, 8), "$  5.00\n");
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  for (const char* sent : {"\x1b]", "\x1b[31m", "\x07", "\xc2\x9b"}) {
    EXPECT_EQ(program_.screen().find(sent), std::string::npos)
        << testing::PrintToString(std::string(sent));
  }
}

TEST_F(PtyTest, PastedCrLfLinesAreOneAnswerEach) {
  command('a');
  answer("  Fido node #: ",
         "1:249/108\r\nWall\r\nAnn\r\n\r\nv\r\nv\r\nv\r\nv\r\nv\r\n"
         "2026-03-01\r\n5\r\n");
  ASSERT_TRUE(program_.expect("  Amount Paid: 5\r\n" + std::string(kKeyWait)));
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "1:249/108\r\nWall\r\nAnn\r\n\r\nv\r\nv\r\nv\r\nv\r\nv\r\n"
            "2026-03-01\r\n5\r\n");
}

// On a terminal Change Date keeps the date at Enter alone, and a refused
// answer stays in the line to be put right.
TEST_F(PtyTest, CheckedAnswersOnATerminal) {
  command('c');
  answer("Please enter the current date: ", "\r");
  ASSERT_TRUE(program_.expect(std::string("\r\n") + kKeyWait));
  EXPECT_EQ(program_.screen().find("Please type the date"), std::string::npos);
  ASSERT_TRUE(program_.wait_for_raw_mode());
  program_.send("a");
  answer(std::string(kCommandPrompt) + "a", "\r");
  answer("  Fido node #: ", "\r");
  answer("Please type the node number.\r\n  Fido node #: ", "1:1/1\r");
  for (int i = 0; i < 8; ++i) answer(": ", "\r");
  answer("    Date paid: ", "17.12.2026\r");
  answer(
      "Please type the date as YYYY-MM-DD, such as 2026-12-17.\r\n"
      "    Date paid: 17.12.2026",
      "\x15"
      "2026-12-17\r");
  answer("  Amount Paid: ", "$30\r");
  answer(
      "Please type an amount in dollars, such as 25 or 12.50.\r\n"
      "  Amount Paid: $30",
      "\x01\x1b[3~\r");
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "1:1/1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-12-17\r\n30\r\n");
}

TEST_F(PtyTest, CtrlDAtAPromptQuitsWithoutStoring) {
  command('a');
  answer("  Fido node #: ", "\x04");
  expect_clean_exit();
  EXPECT_TRUE(list_dir(dir_.path()).empty());
}

// What the terminal shows after everything |program| wrote so far: the row
// the cursor is on, and its column.
struct CursorRow {
  std::string text;
  size_t column;
};
CursorRow cursor_row(const PtyProcess& program) {
  TestScreen screen(25, 80);
  screen.feed(program.screen());
  return {screen.row(screen.cursor_row()), screen.cursor_column()};
}

// Ctrl-Z under a job-control shell stops the program with the terminal as
// the shell gave it; fg brings back the program's own settings, and the
// prompt with what was typed, or the key wait, drawn again.
TEST(PtyJobControlTest, CtrlZSuspendsAndFgResumes) {
  TempDir dir;
  PtyProcess shell;
  ASSERT_TRUE(shell.start_in_shell(dir.path()));
  auto stop_and_resume = [&](std::string_view shown_again) {
    shell.send("\x1a");
    ASSERT_TRUE(shell.expect("Stopped"));
    ASSERT_TRUE(shell.expect("$ "));
    struct termios stopped;
    ASSERT_TRUE(shell.settings(&stopped));
    EXPECT_TRUE(same_terminal_settings(shell.initial_settings(), stopped));
    shell.send("fg\n");
    ASSERT_TRUE(shell.expect(shown_again));
    ASSERT_TRUE(shell.wait_for_raw_mode());
    struct termios resumed;
    ASSERT_TRUE(shell.settings(&resumed));
    EXPECT_FALSE(resumed.c_lflag & ECHO);
  };
  ::command(shell, 'a');
  ::answer(shell, kFieldPrompts[0], "1:249");
  ASSERT_TRUE(shell.expect("1:249"));
  stop_and_resume(std::string(kFieldPrompts[0]) + "1:249");
  CursorRow row = cursor_row(shell);
  EXPECT_EQ(row.text, std::string(kFieldPrompts[0]) + "1:249");
  EXPECT_EQ(row.column, row.text.size());
  shell.send("/108\r");
  for (size_t i = 1; i + 2 < std::size(kFieldPrompts); ++i) {
    ::answer(shell, kFieldPrompts[i], "v\r");
  }
  ::answer(shell, kFieldPrompts[9], "2026-03-05\r");
  ::answer(shell, kFieldPrompts[10], "25\r");
  ASSERT_TRUE(shell.expect(kKeyWait));
  ASSERT_TRUE(shell.wait_for_raw_mode());
  stop_and_resume(kKeyWait);
  shell.send("q");
  ::answer(shell, std::string(kCommandPrompt) + "q", "\r");
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("exit\n");
  ::expect_clean_exit(shell);
  EXPECT_EQ(read_file(dir.file("node_db.dbt")),
            "1:249/108\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\n"
            "2026-03-05\r\n25\r\n");
}

// The database is held, as by another copy changing it, so that a command
// of |program| waits as long as the test likes: until release_database().
class PtyBusyTest : public PtyTest {
 protected:
  void SetUp() override {
    PtyTest::SetUp();
    write_file(dir_.file("node_db.dbt"),
               "1:249/108\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n"
               "2026-03-01\r\n5\r\n");
    ASSERT_TRUE(hold_.held());
  }

  void release_database() { hold_.release(); }

  DatabaseHold hold_{dir_.path()};
};

// Ctrl-Z typed while a command runs stops the program too, and after fg
// the command goes on where it was.
TEST(PtyJobControlTest, CtrlZWhileACommandWaits) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"),
             "1:249/108\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n"
             "2026-03-01\r\n5\r\n");
  DatabaseHold hold(dir.path());  // as another copy changing it
  ASSERT_TRUE(hold.held());
  PtyProcess shell;
  ASSERT_TRUE(shell.start_in_shell(dir.path()));
  ::command(shell, 't');
  ASSERT_TRUE(shell.expect("(Ctrl-C to give up)\r\n"));
  ASSERT_TRUE(shell.wait_for_canonical_mode());
  shell.send("\x1a");
  ASSERT_TRUE(shell.expect("Stopped"));
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("fg\n");
  hold.release();
  ASSERT_TRUE(shell.expect("1:249/108     B"));
  ::answer(shell, kKeyWait, "q");
  ::answer(shell, std::string(kCommandPrompt) + "q", "\r");
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("exit\n");
  ::expect_clean_exit(shell);
}

// The terminal does not echo keys typed while a command runs: they show
// once, at the prompt that reads them, and not inside the table.
TEST_F(PtyBusyTest, TypedAheadKeysAreEchoedOnce) {
  command('t');
  ASSERT_TRUE(program_.wait_for_canonical_mode());
  program_.send("xyz");
  EXPECT_TRUE(program_.expect_absent("xyz", 300ms));
  release_database();
  ASSERT_TRUE(program_.expect("1:249/108     B"));
  ASSERT_TRUE(program_.expect(std::string(kKeyWait) + "\033[2J"));
  ASSERT_TRUE(program_.expect(std::string(kCommandPrompt) + "xyz"));
  answer("", "\r");
  ASSERT_TRUE(program_.expect("Please press a key listed above."));
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  const std::string& screen = program_.screen();
  EXPECT_EQ(screen.find("xyz"), screen.rfind("xyz")) << screen;
}

// On a terminal D shows a record a key, and takes the key; Q or Esc ends
// the listing. After the last record, or the end, the menu's key wait
// follows and waits for a key of its own.
TEST(PtyDisplayTest, OneRecordAKeyUntilQOrEsc) {
  const char kNextKey[] =
      "Please press a key for the next node, Q or Esc to stop ...\r\n";
  static const struct {
    const char* name;
    std::vector<std::string> keys;  // one at each record's wait
    size_t shown;                   // records shown
  } kCases[] = {
      {"Space, then a letter", {" ", "x"}, 3},
      {"Enter, then an arrow", {"\r", "\x1b[A"}, 3},
      {"Q", {"Q"}, 1},
      {"Esc", {"\x1b"}, 1},
      {"a key, then q", {"t", "q"}, 2},
  };
  const char* const kNodes[] = {"1:249/108", "2:5020/1234", "3:633/280"};
  std::string records;
  for (const char* node : kNodes) {
    records += std::string(node) +
               "\r\nB\r\nS\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-01-01\r\n5\r\n";
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), records);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'd');
    ASSERT_TRUE(program.expect("Inside dispaly_all_users()\r\n"));
    for (size_t i = 0; i < c.shown; ++i) {
      ASSERT_TRUE(
          program.expect("    Node #: " + std::string(kNodes[i]) + "\r\n"));
      bool last = i + 1 == std::size(kNodes);
      ASSERT_TRUE(program.expect(" Date paid: 2026-01-01\r\n" +
                                 std::string(last ? kKeyWait : kNextKey)));
      if (last) break;
      ASSERT_TRUE(program.wait_for_raw_mode());
      EXPECT_TRUE(program.expect_absent("Node #", 200ms));
      program.send(c.keys[i]);
    }
    if (c.shown < std::size(kNodes)) {
      ASSERT_TRUE(program.expect(kKeyWait));
    }
    // The key was taken: the menu waits for one of its own.
    ASSERT_TRUE(program.wait_for_raw_mode());
    EXPECT_TRUE(program.expect_absent("Node #", 200ms));
    EXPECT_TRUE(program.expect_absent("MENU", 1ms));
    ::answer(program, "", "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
  }
}

// Ctrl-C at any answer of a dialogue gives the dialogue up with nothing
// changed, and the menu goes on; at the menu's prompt it ends the program.
TEST(PtyCancelTest, CtrlCInADialogueChangesNothing) {
  const std::string kRecord =
      "1:249/108\r\nWall\r\nAnn\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-01-01\r\n5\r\n";
  struct Step {
    const char* prompt;
    const char* keys;
  };
  static const struct {
    const char* name;
    char command;
    std::vector<Step> steps;  // the last one's keys end in Ctrl-C
  } kCases[] = {
      {"Add, at the node number", 'a', {{"  Fido node #: ", "\x03"}}},
      {"Add, at the BBS name",
       'a',
       {{"  Fido node #: ", "1:1/1\r"}, {"     BBS name: ", "Wa\x03"}}},
      {"Modify, at the node to modify",
       'm',
       {{"What node to modify? ", "1:249/1\x03"}}},
      {"Modify, in the record",
       'm',
       {{"What node to modify? ", "1:249/108\r"},
        {"  Fido node #: ", "1:249/108\r"},
        {"     BBS name: ", "\x03"}}},
      {"Remove", 'r', {{"What node to delete? ", "1:249/108\x03"}}},
      {"Remove, at its question",
       'r',
       {{"What node to delete? ", "1:249/108\r"}, {"(y/N) ", "y\x03"}}},
      {"Add, at the question of a second record",
       'a',
       {{"  Fido node #: ", "1:249/108\r"}, {"(y/N) ", "\x03"}}},
      {"Modify, at the question to save",
       'm',
       {{"What node to modify? ", "1:249/108\r"},
        {"  Fido node #: 1:249/108", "\r"},
        {"     BBS name: Wall", "\r"},
        {"Name of sysop: Ann", "\r"},
        {"      Phone #: ", "\r"},
        {"       Street: ", "\r"},
        {"         City: ", "\r"},
        {"     Province: ", "\r"},
        {"  Postal Code: ", "\r"},
        {"      Country: ", "\r"},
        {"    Date paid: 2026-01-01", "\r"},
        {"  Amount Paid: ", "5\r"},
        {"Save? (Y/n) ", "y\x03"}}},
      {"Change Date",
       'c',
       {{"Please enter the current date: ", "2027-01-01\x03"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kRecord);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, c.command);
    for (const Step& step : c.steps) ::answer(program, step.prompt, step.keys);
    ASSERT_TRUE(program.expect("^C\r\n" + std::string(kKeyWait)));
    ::answer(program, "", "q");
    ASSERT_TRUE(program.expect("| Date: 2026-03-05       |"));
    ::answer(program, std::string(kCommandPrompt) + "q", "\x03");
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
    struct termios now;
    ASSERT_TRUE(program.settings(&now));
    EXPECT_TRUE(same_terminal_settings(program.initial_settings(), now));
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), kRecord);
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"node_db.dbt"});
  }
}

// Enter or Space ends the key wait and is taken with it: at the menu it
// would be no command.
TEST(PtyKeyWaitTest, EnterAndSpaceAreTaken) {
  static const struct {
    const char* name;
    const char* key;
  } kCases[] = {
      {"Enter", "\r"},
      {"Space", " "},
      {"Enter as CR LF", "\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::answer(program, kKeyWait, c.key);
    ASSERT_TRUE(program.expect(kCommandPrompt));
    ASSERT_TRUE(program.wait_for_raw_mode());
    EXPECT_TRUE(program.expect_absent("Please press a key", 200ms));
    EXPECT_EQ(cursor_row(program).text, " +--[Command (ACDTQ)]-----+:");
    program.send("q\r");
    ::expect_clean_exit(program);
  }
}

// However input ends at the menu, the shell's prompt gets a line of its
// own.
TEST(PtyEndTest, EndOfInputEndsTheMenuLine) {
  static const struct {
    const char* name;
    char command;      // chosen before, or 0
    const char* keys;  // then typed
  } kCases[] = {
      {"Ctrl-D at the menu", 0, "\x04"},
      {"Ctrl-D in a dialogue", 'a', "\x04"},
      {"Ctrl-D after an answer in a dialogue", 'a', "1:1/1\r\x04"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    if (c.command != 0) ::command(program, c.command);
    // The first prompt, not merely raw mode: the menu's own raw mode can
    // still be on before the dialogue starts.
    ::answer(program, c.command != 0 ? kFieldPrompts[0] : kKeyWait, c.keys);
    ::expect_clean_exit(program);
    const std::string& screen = program.screen();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n");
    EXPECT_EQ(cursor_row(program).column, 0u);
  }
}

TEST_F(PtyTest, KeyWaitUsesNoCpu) {
  ASSERT_TRUE(program_.expect(kKeyWait));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  double before = cpu_seconds(program_.pid());
  ASSERT_GE(before, 0) << "cannot read the program's CPU time";
  EXPECT_TRUE(program_.expect_absent("MENU", 600ms));
  double used = cpu_seconds(program_.pid()) - before;
  // A busy poll would use the whole 0.6 s.
  EXPECT_LT(used, 0.1) << "seconds of CPU used while waiting for a key";
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

// However the program ends while it waits for a key, the terminal gets its
// settings back.
TEST(PtyEndTest, TerminalSettingsAreRestored) {
  struct Case {
    const char* name;
    std::string_view keys;  // typed at the key wait
    int signo;              // sent at the key wait, or 0
    bool ends_normally;
  } cases[] = {
      {"Q", "q", 0, true},           {"Ctrl-D", "\x04", 0, true},
      {"Ctrl-C", "\x03", 0, false},  {"SIGTERM", "", SIGTERM, false},
      {"SIGHUP", "", SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ASSERT_TRUE(program.expect(kKeyWait));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send(c.keys);
    if (c.signo != 0) kill(program.pid(), c.signo);
    if (c.keys == "q") {
      ASSERT_TRUE(program.expect(std::string(kCommandPrompt) + "q"));
      ASSERT_TRUE(program.wait_for_raw_mode());
      program.send("\r");
    }
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running: " << program.screen();
    if (c.ends_normally) {
      EXPECT_TRUE(exited_with_zero(*status));
    }
    struct termios now;
    ASSERT_TRUE(program.settings(&now));
    EXPECT_TRUE(same_terminal_settings(program.initial_settings(), now));
  }
}

}  // namespace

namespace {

// |count| records, node numbers 1:1/0 on, each with a date and an amount.
std::string numbered_records(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "1:1/" + std::to_string(i) +
            "\r\nBBS\r\nSysop\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-01-01\r\n5\r\n";
  }
  return text;
}

}  // namespace

// On a terminal, G says how many receipts it wrote; a long run shows its
// progress on one line, which is erased before that.
TEST_F(PtyTest, ReceiptsReportTheirCountAndEraseTheProgressLine) {
  const struct {
    int records;
    bool first_again;  // the first record once more at the end
    const char* summary;
    int progress;  // 1 shown, 0 not, -1 either: it shows after half a second
  } kCases[] = {
      {1, false, "1 receipt written\r\n", 0},
      // Far longer than half a second on any machine.
      {60000, false, "60,000 receipts written\r\n", 1},
      // A node's file counts once, though its records are batches apart.
      {5000, true, "5,000 receipts written for 5,001 records\r\n", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.records);
    TempDir dir;
    write_file(dir.file("bill1.txt"), "%address\r\n%tableline\r\n");
    std::string db = numbered_records(c.records);
    if (c.first_again) {
      size_t end = 0;
      for (int line = 0; line < 11; ++line) end = db.find("\r\n", end) + 2;
      db += db.substr(0, end);
    }
    write_file(dir.file("node_db.dbt"), db);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'g');
    ASSERT_TRUE(program.expect(c.summary, 120s));
    ::answer(program, kKeyWait, "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
    const std::string& screen = program.screen();
    size_t last = screen.rfind("Writing receipts: ");
    if (c.progress >= 0) {
      EXPECT_EQ(last != std::string::npos, c.progress == 1);
    }
    if (last != std::string::npos) {
      // Every line drawn is erased before the summary.
      EXPECT_LT(last, screen.rfind("\r\033[K" + std::string(c.summary)))
          << screen.substr(last, 200);
    }
    EXPECT_EQ(read_file(dir.file("1-0.txt")).has_value(), true);
  }
}

// On a terminal G asks before it posts netmail, and its closing line
// counts receipt files, the records they hold and the messages posted.
TEST_F(PtySettingsTest, NetmailIsSentOnlyWhenConfirmed) {
  std::string record =
      "1:249/108\r\nThe BBS\r\nAnn Smith\r\n555\r\nSt\r\nTown\r\nON\r\n"
      "K1A\r\nCanada\r\n2026-01-15\r\n20\r\n";
  write_file(dir_.file("node_db.dbt"), record + record);
  write_file(dir_.file("bill1.txt"), "%sysopname\r\n");
  write_file(dir_.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\naddress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir_.file("mail"));
  start();
  const char kQuestion[] = "Send 1 receipt as netmail to their sysops? (y/N) ";
  command('g');
  answer(kQuestion, "n\r");
  ASSERT_TRUE(program_.expect(
      "1 receipt written for 2 records, 0 sent as netmail to mail\r\n"));
  EXPECT_EQ(std::set<std::string>{}, list_dir(dir_.file("mail")));
  command('g');
  answer(kQuestion, "y\r");
  ASSERT_TRUE(program_.expect(
      "1 receipt written for 2 records, 1 sent as netmail to mail\r\n"));
  EXPECT_EQ(std::set<std::string>{"2.msg"}, list_dir(dir_.file("mail")));
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

// A mistake in vexlor.ini is told as the program starts, before the menu,
// and stays on the screen until a key; G then writes the receipts, and its
// closing line says why no netmail went out. The exit status is 1.
TEST_F(PtySettingsTest, AMistakeIsToldBeforeTheMenu) {
  write_file(dir_.file("node_db.dbt"),
             "1:249/108\r\nThe BBS\r\nAnn Smith\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
             "2026-01-15\r\n20\r\n");
  write_file(dir_.file("bill1.txt"), "%sysopname\r\n");
  write_file(dir_.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\nadress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir_.file("mail"));
  start();
  const char kMistake[] =
      "vexlor: vexlor.ini:3: unknown key \"adress\" in [netmail]\r\n";
  ASSERT_TRUE(program_.expect(kMistake));
  ASSERT_TRUE(program_.expect("Welcome to \"Vexlor\""));
  ASSERT_TRUE(program_.expect(kKeyWait));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  EXPECT_NE(std::string::npos,
            screen_text(program_).find("vexlor: vexlor.ini:3: unknown key"));
  program_.send("g");
  answer(std::string(kCommandPrompt) + "g", "\r");
  ASSERT_TRUE(program_.expect(
      "1 receipt written, no netmail: vexlor.ini:3: unknown key \"adress\" "
      "in [netmail]\r\n"));
  EXPECT_EQ(std::set<std::string>{}, list_dir(dir_.file("mail")));
  EXPECT_EQ("Ann Smith\r\n", contents("249108.txt"));
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  std::optional<int> status = program_.wait_exit();
  ASSERT_TRUE(status.has_value()) << program_.screen();
  EXPECT_TRUE(exited_with(*status, 1));
}

// The settings read at start-up are the ones G uses: a change to the file
// meanwhile waits for the next start.
TEST_F(PtySettingsTest, GUsesTheSettingsOfTheStart) {
  write_file(dir_.file("node_db.dbt"),
             "1:249/108\r\nThe BBS\r\nAnn Smith\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
             "2026-01-15\r\n20\r\n");
  write_file(dir_.file("bill1.txt"), "%sysopname\r\n");
  write_file(dir_.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\naddress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir_.file("mail"));
  start();
  // The banner comes after the settings were read.
  ASSERT_TRUE(program_.expect("Welcome to \"Vexlor\""));
  write_file(dir_.file("vexlor.ini"), "[netmail]\ncolour = red\n");
  command('g');
  answer("Send 1 receipt as netmail to their sysops? (y/N) ", "y\r");
  ASSERT_TRUE(
      program_.expect("1 receipt written, 1 sent as netmail to mail\r\n"));
  EXPECT_EQ(std::set<std::string>{"2.msg"}, list_dir(dir_.file("mail")));
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

namespace {

// The stored record of a node billed since January with 20 dollars paid.
std::string billed_record(const std::string& node, const std::string& sysop) {
  return node + "\r\nThe BBS\r\n" + sysop +
         "\r\n555\r\nSt\r\nTown\r\nON\r\nK1A\r\nCanada\r\n2026-01-15\r\n"
         "20\r\n";
}

}  // namespace

// On a terminal a later G for the same date asks before it sends a node
// its bill for that date again; bills not sent yet go out as usual.
TEST_F(PtySettingsTest, BillsAreSentAgainForADateOnlyWhenAsked) {
  const std::string two =
      billed_record("1:249/108", "Ann") + billed_record("1:249/109", "Bob");
  write_file(dir_.file("node_db.dbt"), two);
  write_file(dir_.file("bill1.txt"), "%sysopname\r\n");
  write_file(dir_.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\naddress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir_.file("mail"));
  start();
  command('g');
  answer("Send 2 receipts as netmail to their sysops? (y/N) ", "y\r");
  ASSERT_TRUE(
      program_.expect("2 receipts written, 2 sent as netmail to mail\r\n"));
  // A node joins: only its bill is new.
  write_file(dir_.file("node_db.dbt"), two + billed_record("1:249/110", "Cy"));
  const std::string kAgain =
      " of these 3 bills were sent as netmail for 2026-03-05 already. Send "
      "those again? (y/N) ";
  command('g');
  answer("2" + kAgain, "n\r");
  answer("Send 1 receipt as netmail to their sysops? (y/N) ", "y\r");
  ASSERT_TRUE(
      program_.expect("3 receipts written, 1 sent as netmail to mail\r\n"));
  EXPECT_EQ((std::set<std::string>{"2.msg", "3.msg", "4.msg"}),
            list_dir(dir_.file("mail")));
  command('g');
  answer("3" + kAgain, "y\r");
  answer("Send 3 receipts as netmail to their sysops? (y/N) ", "y\r");
  ASSERT_TRUE(
      program_.expect("3 receipts written, 3 sent as netmail to mail\r\n"));
  EXPECT_EQ(6u, list_dir(dir_.file("mail")).size());
  // Enter keeps them from going out again, and there is nothing else.
  command('g');
  answer("3" + kAgain, "\r");
  ASSERT_TRUE(
      program_.expect("3 receipts written, 0 sent as netmail to mail\r\n"));
  EXPECT_EQ(6u, list_dir(dir_.file("mail")).size());
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

// Another copy that sends a bill while this one waits for its answer is
// not undone: the bill is not sent twice.
TEST_F(PtySettingsTest, ABillSentMeanwhileIsNotSentAgain) {
  write_file(dir_.file("node_db.dbt"), billed_record("1:249/108", "Ann") +
                                           billed_record("1:249/109", "Bob"));
  write_file(dir_.file("bill1.txt"), "%sysopname\r\n");
  write_file(dir_.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\naddress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir_.file("mail"));
  start();
  command('g');
  ASSERT_TRUE(
      program_.expect("Send 2 receipts as netmail to their sysops? (y/N) "));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  const std::string kOther = "2026-03-05 1:249/108 9 1:249/100 0badcafe\r\n";
  write_file(dir_.file("netmail.log"), kOther);
  program_.send("y\r");
  ASSERT_TRUE(program_.expect(
      "1 bill was sent as netmail for 2026-03-05 meanwhile, by another copy "
      "of vexlor, and not again"));
  ASSERT_TRUE(
      program_.expect("2 receipts written, 1 sent as netmail to mail\r\n"));
  EXPECT_EQ(std::set<std::string>{"2.msg"}, list_dir(dir_.file("mail")));
  std::string log = read_file(dir_.file("netmail.log")).value_or("");
  EXPECT_TRUE(log.starts_with(kOther + "2026-03-05 1:249/109 2 1:249/100 "))
      << log;
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
}

// On a terminal --check shows the control characters of a name as D and T
// do, from the nodelist or the database: no escape sequence reaches the
// terminal to set its title or clear it.
TEST(PtyCheckTest, ControlCharactersInNamesAreShownNotSent) {
  TempDir dir;
  write_file(dir.file("vexlor.ini"), "[nodelist]\nfile = NODELIST\n");
  write_file(dir.file("node_db.dbt"),
             "2:5020/2\r\nRed\x1b[31m BBS\r\nS\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
             "2026-01-01\r\n5\r\n");
  write_file(dir.file("NODELIST"),
             ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 "
             ": 0\r\n"
             "Zone,2,Europe,Brussels,Zone_Sysop,32-1,9600,CM\r\n"
             "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-0,9600,CM\r\n"
             "Down,2,Two,Moscow,Two_Sysop,7-2,9600,CM\r\n"
             ",9,Evil\x1b]0;pwned\x07\x1b[2J,Moscow,X,7-9,9600,CM\r\n\x1a");
  PtyProcess program;
  ASSERT_TRUE(program.start(dir.path(), {"--check"}));
  std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status.has_value()) << program.screen();
  EXPECT_TRUE(exited_with(*status, 1));
  const std::string& screen = program.screen();
  EXPECT_NE(std::string::npos,
            screen.find("down 2:5020/2 Red^[[31m BBS\r\n"
                        "unbilled 2:5020/9 Evil^[]0;pwned^G^[[2J\r\n"))
      << screen;
  EXPECT_EQ(std::string::npos, screen.find('\x1b')) << screen;
  EXPECT_EQ(std::string::npos, screen.find('\x07')) << screen;
}

namespace {

// Ann's node, 35 dollars paid since January: a balance of 25 in March.
const char kAnnRecord[] =
    "1:249/108\r\nWall\r\nAnn\r\n555-0100\r\nMain St\r\nToronto\r\nON\r\n"
    "M5V\r\nCanada\r\n2026-01-01\r\n35\r\n";
const char kBobRecord[] =
    "2:5020/1234\r\nCave\r\nBob\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-02-01\r\n5\r\n";
const char kAnnLine[] = "1:249/108, sysop Ann, BBS Wall";

// Books a payment of |amount| dollars on Ann's node in |program| with the
// fewest keys: the node number, Enter at each filled-in field, the amount
// and Enter to save. Returns the keys typed after the menu's letter.
std::string book_payment(PtyProcess& program, const std::string& amount) {
  std::string typed;
  auto type = [&](std::string_view prompt, const std::string& keys) {
    ::answer(program, prompt, keys);
    typed += keys;
  };
  type("What node to modify? ", "1:249/108\r");
  EXPECT_TRUE(program.expect(std::string(kAnnLine) +
                             ", paid $35.00, date paid 2026-01-01, "
                             "balance $25.00\r\n"));
  type("  Fido node #: 1:249/108", "\r");
  type("     BBS name: Wall", "\r");
  type("Name of sysop: Ann", "\r");
  type("      Phone #: 555-0100", "\r");
  type("       Street: Main St", "\r");
  type("         City: Toronto", "\r");
  type("     Province: ON", "\r");
  type("  Postal Code: M5V", "\r");
  type("      Country: Canada", "\r");
  type("    Date paid: 2026-01-01", "\r");
  type(
      "The amount typed is added to the $35.00 paid so far.\r\n"
      "  Amount Paid: ",
      amount + "\r");
  return typed;
}

}  // namespace

// On a terminal, M books a payment: the record is shown, every field is
// filled in with what it holds, the amount typed is added, and the new
// total and balance are shown before Enter saves them.
TEST_F(PtyTest, ModifyBooksAPaymentInAFewKeys) {
  write_file(dir_.file("node_db.dbt"), std::string(kBobRecord) + kAnnRecord);
  command('m');
  std::string typed = book_payment(program_, "30");
  answer("New total $65.00, balance $55.00. Save? (Y/n) ", "\r");
  typed += "\r";
  ASSERT_TRUE(program_.expect("Saved: paid $65.00, balance $55.00.\r\n"));
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  // The letter m, its Enter, and these.
  EXPECT_EQ(typed.size() + 2, 26u) << typed;
  EXPECT_EQ(contents("node_db.dbt"),
            std::string(kBobRecord) +
                "1:249/108\r\nWall\r\nAnn\r\n555-0100\r\nMain St\r\nToronto\r\n"
                "ON\r\nM5V\r\nCanada\r\n2026-01-01\r\n65\r\n");
  EXPECT_EQ(contents("node_db.bak"), std::string(kBobRecord) + kAnnRecord);
  EXPECT_EQ(program_.screen().find("Add a user to the database"),
            std::string::npos);
  // Without the books there is nothing a note would go to.
  EXPECT_EQ(program_.screen().find("Note (Enter"), std::string::npos);
}

// With the books kept, M asks for a note after an amount, for the
// payment's description; Enter alone leaves the usual one.
TEST_F(PtySettingsTest, ModifyAsksForANoteForTheBooks) {
  write_file(dir_.file("vexlor.ini"), "[journal]\n");
  write_file(dir_.file("node_db.dbt"), std::string(kBobRecord) + kAnnRecord);
  start();
  command('m');
  book_payment(program_, "30");
  answer("Note (Enter for none): ", "cash; at the meeting\r");
  answer("New total $65.00, balance $55.00. Save? (Y/n) ", "\r");
  command('m');
  answer("What node to modify? ", "2:5020/1234\r");
  for (int i = 0; i < 10; ++i) answer(": ", "\r");
  answer("  Amount Paid: ", "-5\r");
  answer("Note (Enter for none): ", "\r");
  answer("New total $0.00, balance $-5.00. Save? (Y/n) ", "\r");
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  std::string journal = contents("payments.journal");
  EXPECT_NE(journal.find("2026-03-05 * (3) cash, at the meeting\n"
                         "    ; node: 1:249/108\n"
                         "    ; sysop: Ann\n"
                         "    nodes:1:249/108  $-30.00\n"
                         "    assets:cash  $30.00\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("2026-03-05 * (4) refund or correction\n"
                         "    ; node: 2:5020/1234\n"),
            std::string::npos)
      << journal;
}

// Each record of a node number found twice says which it is, and n leaves
// that one as it was while the other is saved; n at every one saves
// nothing and touches no file.
TEST(PtyModifyTest, RecordKOfNAndNoLeavesARecordAsItWas) {
  const std::string kAnnAgain =
      "1:249/108\r\nHill\r\nAnn\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-03-01\r\n"
      "\r\n";
  static const struct {
    const char* name;
    const char* first;   // the answer to the first record's save
    const char* second;  // and to the second's
    bool second_saved;
  } kCases[] = {
      {"n, then y", "n\r", "y\r", true},
      {"n twice", "n\r", "N\r", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kAnnRecord + kAnnAgain);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'm');
    ::answer(program, "What node to modify? ", "1:249/108\r");
    ASSERT_TRUE(program.expect(std::string("Record 1 of 2: ") + kAnnLine));
    for (int i = 0; i < 10; ++i) ::answer(program, ": ", "\r");
    ::answer(program, "  Amount Paid: ", "10\r");
    ::answer(program, "New total $45.00, balance $35.00. Save? (Y/n) ",
             "maybe\r");
    ::answer(program, "Save? (Y/n) ", c.first);
    ASSERT_TRUE(program.expect(
        "Record 2 of 2: 1:249/108, sysop Ann, BBS Hill, paid $0.00, date "
        "paid 2026-03-01, balance $0.00\r\n"));
    for (int i = 0; i < 10; ++i) ::answer(program, ": ", "\r");
    ::answer(program, "  Amount Paid: ", "7.5\r");
    ::answer(program, "New total $7.50, balance $7.50. Save? (Y/n) ", c.second);
    ASSERT_TRUE(program.expect(
        c.second_saved ? "Saved record 2 of 2: paid $7.50, balance $7.50.\r\n"
                       : "Nothing was saved.\r\n"));
    ::answer(program, kKeyWait, "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
    if (c.second_saved) {
      std::string saved = kAnnAgain;
      saved.replace(saved.size() - 2, 0, "7.5");
      EXPECT_EQ(read_file(dir.file("node_db.dbt")), kAnnRecord + saved);
    } else {
      EXPECT_EQ(read_file(dir.file("node_db.dbt")), kAnnRecord + kAnnAgain);
      EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"node_db.dbt"});
    }
  }
}

// A copy that waits for the user holds no lock: another copy's Add
// finishes at once while the first sits in D at a record or in the middle
// of an M dialogue, and the M goes on to save its own change after it.
TEST(PtyTwoCopiesTest, AddFinishesWhileAnotherCopyWaits) {
  static const struct {
    const char* name;
    char command;
  } kCases[] = {{"D at its first record", 'd'}, {"an M dialogue", 'm'}};
  const std::string kAdded =
      "3:633/280\r\nB\r\nS\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-03-01\r\n5\r\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), std::string(kAnnRecord) + kBobRecord);
    PtyProcess waiting;
    ASSERT_TRUE(waiting.start(dir.path()));
    ::command(waiting, c.command);
    if (c.command == 'd') {
      ::answer(waiting, "Please press a key for the next node", "");
    } else {
      ::answer(waiting, "What node to modify? ", "1:249/108\r");
      ::answer(waiting, "  Fido node #: 1:249/108", "");
    }
    PtyProcess adding;
    ASSERT_TRUE(adding.start(dir.path()));
    ::command(adding, 'a');
    ::answer(adding, "  Fido node #: ", "3:633/280\r");
    for (const char* field : {"B", "S", "", "", "", "", "", ""}) {
      ::answer(adding, ": ", std::string(field) + "\r");
    }
    ::answer(adding, "    Date paid: ", "2026-03-01\r");
    ::answer(adding, "  Amount Paid: ", "5\r");
    ASSERT_TRUE(adding.expect(kKeyWait, 5s));
    EXPECT_EQ(adding.screen().find("waiting for another copy"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("node_db.dbt")),
              std::string(kAnnRecord) + kBobRecord + kAdded);
    ::answer(adding, "", "q");
    ::answer(adding, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(adding);

    std::string expected = std::string(kAnnRecord) + kBobRecord + kAdded;
    if (c.command == 'd') {
      waiting.send("q");
    } else {
      waiting.send("\r");
      for (int i = 0; i < 9; ++i) ::answer(waiting, ": ", "\r");
      ::answer(waiting, "  Amount Paid: ", "30\r");
      ::answer(waiting, "Save? (Y/n) ", "\r");
      expected.replace(expected.find("\r\n35\r\n"), 6, "\r\n65\r\n");
    }
    ::answer(waiting, kKeyWait, "q");
    ::answer(waiting, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(waiting);
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), expected);
  }
}

// M and R save nothing when another copy changed the node's records while
// their user answered, and say so in one line.
TEST(PtyTwoCopiesTest, ChangeOfARecordChangedMeanwhileSavesNothing) {
  static const struct {
    const char* name;
    char command;
  } kCases[] = {{"M", 'm'}, {"R", 'r'}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), std::string(kAnnRecord) + kBobRecord);
    PtyProcess first;
    ASSERT_TRUE(first.start(dir.path()));
    ::command(first, c.command);
    if (c.command == 'm') {
      ::answer(first, "What node to modify? ", "1:249/108\r");
      ::answer(first, "  Fido node #: 1:249/108", "");
    } else {
      ::answer(first, "What node to delete? ", "1:249/108\r");
      ::answer(first, "Remove 1 record? (y/N) ", "");
    }

    PtyProcess second;
    ASSERT_TRUE(second.start(dir.path()));
    ::command(second, 'm');
    book_payment(second, "30");
    ::answer(second, "Save? (Y/n) ", "y\r");
    ::answer(second, kKeyWait, "q");
    ::answer(second, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(second);
    const std::string booked = read_file(dir.file("node_db.dbt")).value_or("");
    ASSERT_NE(booked.find("\r\n65\r\n"), std::string::npos);

    if (c.command == 'm') {
      first.send("\r");
      for (int i = 0; i < 9; ++i) ::answer(first, ": ", "\r");
      ::answer(first, "  Amount Paid: ", "10\r");
      ::answer(first, "Save? (Y/n) ", "\r");
    } else {
      first.send("y\r");
    }
    ASSERT_TRUE(first.expect(
        "vexlor: node_db.dbt: changed by another copy of vexlor meanwhile; "
        "nothing was saved\r\n"));
    ::answer(first, kKeyWait, "q");
    ::answer(first, std::string(kCommandPrompt) + "q", "\r");
    std::optional<int> status = first.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(*status, 1));
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), booked);
  }
}

// On a terminal R lists what it found and removes it only after y; n, or
// Enter alone, leaves the database and its backup untouched. Blanks typed
// around the node number are no part of it.
TEST(PtyRemoveTest, RemovesOnlyAfterYes) {
  const std::string kAnnAgain =
      "1:249/108 \r\nHill\r\nAnn\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-03-01\r\n"
      "\r\n";
  static const struct {
    const char* name;
    const char* node;
    const char* keys;
    bool removed;
    bool twice;  // Ann's node has a second record
  } kCases[] = {
      {"y", "1:249/108", "y\r", true, false},
      {"n", "1:249/108", "n\r", false, false},
      {"Enter", "1:249/108", "\r", false, false},
      {"yes", "1:249/108", "yes\r", false, false},
      {"two records, blanks around the node", " 1:249/108 ", "y\r", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = std::string(kAnnRecord) + kBobRecord +
                           (c.twice ? kAnnAgain : std::string());
    write_file(dir.file("node_db.dbt"), db);
    write_file(dir.file("node_db.bak"), "an older database");
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'r');
    ::answer(program, "What node to delete? ", std::string(c.node) + "\r");
    std::string found = std::string(kAnnLine) + ", balance $25.00\r\n";
    if (c.twice) {
      found += "1:249/108 , sysop Ann, BBS Hill, balance $0.00\r\n";
    }
    ::answer(program,
             found + (c.twice ? "Remove 2 records? (y/N) "
                              : "Remove 1 record? (y/N) "),
             c.keys);
    std::string said = c.removed ? "Found Record and deleting ...\r\n"
                                 : "Nothing was removed.\r\n";
    if (c.twice) said += said;
    ASSERT_TRUE(program.expect(said));
    ::answer(program, kKeyWait, "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), c.removed ? kBobRecord : db);
    EXPECT_EQ(read_file(dir.file("node_db.bak")),
              c.removed ? db : "an older database");
  }
}

// On a terminal, A says so when the node number is in the database
// already, and adds a second record only after y. Blanks typed around the
// node number are no part of it, in the question and in the record.
TEST(PtyAddTest, AsksBeforeASecondRecordOfANode) {
  static const struct {
    const char* name;
    const char* node;
    bool yes;
  } kCases[] = {
      {"y", "1:249/108", true},
      {"n", "1:249/108", false},
      {"blanks around the node, y", " 1:249/108\t ", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool yes = c.yes;
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kAnnRecord);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'a');
    ::answer(program, "  Fido node #: ", std::string(c.node) + "\r");
    ::answer(program,
             "Already in the database: 1:249/108, sysop Ann, BBS Wall\r\n"
             "Add a second record for this node? (y/N) ",
             yes ? "y\r" : "n\r");
    std::string expected = kAnnRecord;
    if (yes) {
      ::answer(program, "     BBS name: ", "Hill\r");
      for (int i = 0; i < 7; ++i) ::answer(program, ": ", "\r");
      ::answer(program, "    Date paid: ", "2026-03-01\r");
      ::answer(program, "  Amount Paid: ", "\r");
      expected +=
          "1:249/108\r\nHill\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-03-01\r\n\r\n";
    } else {
      ASSERT_TRUE(program.expect("Nothing was added.\r\n"));
    }
    ::answer(program, kKeyWait, "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), expected);
  }
}

namespace {

// Ends a run under a job-control shell: Q at the program's key wait, then
// exit in the shell, which must end cleanly.
void quit_shell(PtyProcess& shell) {
  ::answer(shell, kKeyWait, "q");
  ::answer(shell, std::string(kCommandPrompt) + "q", "\r");
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("exit\n");
  ::expect_clean_exit(shell);
}

}  // namespace

// Keys that arrive in one read with the Ctrl-Z after them, as from a paste
// or over ssh, are still there after fg: at a prompt, they are in the line
// being typed; while a command runs, they wait for the next prompt. The
// terminal once dropped them when it stopped the program.
TEST(PtyJobControlTest, KeysTypedRightBeforeCtrlZSurviveTheStop) {
  static const struct {
    const char* name;
    bool at_prompt;  // else while T waits for the database
  } kCases[] = {{"at a prompt", true}, {"while a command runs", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kBobRecord);
    std::optional<DatabaseHold> hold;
    if (!c.at_prompt) {
      hold.emplace(dir.path());  // as another copy changing it
      ASSERT_TRUE(hold->held());
    }
    PtyProcess shell;
    ASSERT_TRUE(shell.start_in_shell(dir.path()));
    if (c.at_prompt) {
      ::command(shell, 'a');
      ::answer(shell, kFieldPrompts[0], "1:249/108\r");
      for (size_t i = 1; i < 9; ++i) ::answer(shell, kFieldPrompts[i], "\r");
      ::answer(shell, kFieldPrompts[9], "2026-03-01\r");
      ::answer(shell, kFieldPrompts[10], "7.5\x1a");
    } else {
      ::command(shell, 't');
      ASSERT_TRUE(shell.expect("(Ctrl-C to give up)\r\n"));
      ASSERT_TRUE(shell.wait_for_canonical_mode());
      shell.send("q\x1a");
    }
    ASSERT_TRUE(shell.expect("Stopped"));
    ASSERT_TRUE(shell.expect("$ "));
    shell.send("fg\n");
    if (c.at_prompt) {
      ASSERT_TRUE(shell.expect(kFieldPrompts[10]));
      ASSERT_TRUE(shell.expect("7.5"));
      ASSERT_TRUE(shell.wait_for_raw_mode());
      EXPECT_EQ(cursor_row(shell).text, std::string(kFieldPrompts[10]) + "7.5");
      shell.send("\r");
      quit_shell(shell);
      EXPECT_EQ(read_file(dir.file("node_db.dbt")),
                std::string(kBobRecord) +
                    "1:249/108\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                    "2026-03-01\r\n7.5\r\n");
    } else {
      hold->release();
      ASSERT_TRUE(shell.expect("2:5020/1234    Bob"));
      // The q typed before the stop answers the key wait and is the
      // command.
      ASSERT_TRUE(shell.expect(std::string(kCommandPrompt) + "q"));
      ASSERT_TRUE(shell.wait_for_raw_mode());
      shell.send("\r");
      ASSERT_TRUE(shell.expect("$ "));
      shell.send("exit\n");
      ::expect_clean_exit(shell);
    }
  }
}

// Keys typed ahead go with a Ctrl-C that ends the program, as a terminal
// drops them: the shell never runs them.
TEST(PtyJobControlTest, CtrlCDropsKeysTypedAhead) {
  TempDir dir;
  PtyProcess shell;
  ASSERT_TRUE(shell.start_in_shell(dir.path()));
  ASSERT_TRUE(shell.expect(kKeyWait));
  ASSERT_TRUE(shell.wait_for_raw_mode());
  shell.send("exit 3\x03");
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("\n");
  ASSERT_TRUE(shell.expect("$ "));
  // Not a bare exit: that would give the status of the program's end.
  shell.send("exit 0\n");
  ::expect_clean_exit(shell);
}

namespace {

const char kMore[] =
    "Please press a key for the next page, Q or Esc to stop ...";

// Where the screen was last cleared in |program|'s output.
size_t last_clear(const PtyProcess& program) {
  size_t at = program.screen().rfind("\033[2J");
  return at == std::string::npos ? 0 : at;
}

// The rows the window of |columns| shows now, the output since the last
// clear drawn on it.
std::string window_text(const PtyProcess& program, size_t columns) {
  TestScreen screen(25, columns);
  screen.feed(std::string_view(program.screen()).substr(last_clear(program)));
  return screen.text();
}

}  // namespace

// On a terminal T shows a table longer than the window a page at a time,
// as D shows a node a key, so that no row scrolls away unseen; Q or Esc
// ends the rows. A line with the nodes, what they paid and what they owe
// ends the table.
TEST(PtyTableTest, PagesALongTableAndEndsWithTotals) {
  static const struct {
    const char* name;
    int records;
    size_t columns;
    std::vector<std::string> keys;  // one at each page's prompt
    int shown;                      // rows shown
  } kCases[] = {
      {"as long as the window", 21, 80, {}, 21},
      {"a line longer", 22, 80, {" "}, 22},
      {"three pages", 50, 80, {" ", "\r"}, 50},
      {"Q at the first page", 50, 80, {"q"}, 22},
      {"Esc at the second", 50, 80, {"x", "\x1b"}, 46},
      // Every row takes two lines, and so does the prompt.
      {"a narrow window", 12, 40, {" "}, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), numbered_records(c.records));
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    if (c.columns != 80) program.resize(static_cast<int>(c.columns));
    ::command(program, 't');
    std::string seen;  // what the window showed at each stop
    for (size_t page = 0; page < c.keys.size(); ++page) {
      ASSERT_TRUE(program.expect(kMore));
      ASSERT_TRUE(program.wait_for_raw_mode());
      std::string window = window_text(program, c.columns);
      // Nothing scrolled away before the first page was seen.
      if (page == 0) {
        EXPECT_NE(window.find("Node #"), std::string::npos) << window;
      }
      seen += "\n" + window;
      program.send(c.keys[page]);
      ASSERT_TRUE(program.expect("\033[J"));
    }
    std::string total = std::to_string(5 * c.records) + ".00";
    ASSERT_TRUE(program.expect(std::to_string(c.records) + " nodes, $" + total +
                               " paid, $" + total + " owed\r\n" + kKeyWait));
    ASSERT_TRUE(program.wait_for_raw_mode());
    seen += "\n" + window_text(program, c.columns);
    const std::string& screen = program.screen();
    for (int i = 0; i < c.records; ++i) {
      std::string row = "1:1/" + std::to_string(i) + " ";
      bool shown = i < c.shown;
      EXPECT_EQ(screen.find(row) != std::string::npos, shown) << row;
      if (shown) {
        EXPECT_NE(seen.find("\n" + row), std::string::npos) << row;
      }
    }
    size_t prompts = 0;
    for (size_t at = 0; (at = screen.find(kMore, at)) != std::string::npos;
         ++at) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.keys.size());
    ::answer(program, "", "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
  }
}

// Ctrl-Z at a page of T: after fg the page's prompt is back on its row,
// and the next key goes on with the table.
TEST(PtyJobControlTest, CtrlZAtAPageOfTheTable) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), numbered_records(30));
  PtyProcess shell;
  ASSERT_TRUE(shell.start_in_shell(dir.path()));
  ::command(shell, 't');
  ASSERT_TRUE(shell.expect(kMore));
  ASSERT_TRUE(shell.wait_for_raw_mode());
  shell.send("\x1a");
  ASSERT_TRUE(shell.expect("Stopped"));
  ASSERT_TRUE(shell.expect("$ "));
  shell.send("fg\n");
  ASSERT_TRUE(shell.expect(kMore));
  ASSERT_TRUE(shell.wait_for_raw_mode());
  EXPECT_EQ(cursor_row(shell).text, kMore);
  shell.send(" ");
  ASSERT_TRUE(shell.expect("1:1/29 "));
  ASSERT_TRUE(shell.expect("30 nodes, $150.00 paid, $150.00 owed\r\n"));
  quit_shell(shell);
}

// The totals count nodes, not records, and owed is what the nodes behind
// in their fees owe: one paid ahead makes up for nobody.
TEST_F(PtyTest, TableTotalsCountNodesAndWhatTheyOwe) {
  // Ann: $25.00 ahead; Bob: $5.00 behind, in two records of $5.00 each.
  const std::string kBobAgain =
      "2:5020/1234 \r\nCave\r\nBob\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-01-01\r\n"
      "5\r\n";
  write_file(dir_.file("node_db.dbt"),
             kAnnRecord + std::string(kBobRecord) + kBobAgain);
  command('t');
  ASSERT_TRUE(
      program_.expect("2 nodes in 3 records, $45.00 paid, $5.00 owed\r\n" +
                      std::string(kKeyWait)));
  answer("", "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(program_.screen().find(kMore), std::string::npos);
}

// On a terminal F says where the table went and how many rows it has; a
// table that could not be written gets its error line alone.
TEST(PtyFileTableTest, SaysWhatItWrote) {
  static const struct {
    const char* name;
    std::string database;
    bool table_is_directory;
    const char* said;
  } kCases[] = {
      {"two rows", std::string(kAnnRecord) + kBobRecord, false,
       "2 rows written to table\r\n"},
      {"one row", kAnnRecord, false, "1 row written to table\r\n"},
      {"no database", "", false, "0 rows written to table\r\n"},
      {"no table written", kAnnRecord, true,
       "vexlor: table: Is a directory\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.database.empty()) write_file(dir.file("node_db.dbt"), c.database);
    if (c.table_is_directory) {
      std::filesystem::create_directory(dir.file("table"));
    }
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'f');
    ASSERT_TRUE(program.expect("\r\n" + std::string(c.said) + kKeyWait));
    ::answer(program, "", "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(*status, c.table_is_directory ? 1 : 0));
    EXPECT_EQ(program.screen().find("written to table") != std::string::npos,
              !c.table_is_directory);
  }
}

// On a terminal M says what a later date paid costs before it saves, and
// what it saved after. Blanks typed around the node number are no part of
// it.
TEST(PtyModifyTest, SaysWhatALaterDatePaidDropsAndWhatItSaved) {
  static const struct {
    const char* name;
    const char* node;       // typed at "What node to modify?"
    const char* date_keys;  // at the date paid, filled in with 2026-01-01
    const char* drops;      // the line before the question, or ""
    const char* question;
    const char* save;
    const char* date_stored;
    const char* said;  // after saving, or ""
  } kCases[] = {
      {"date kept", "1:249/108", "\r", "",
       "New total $65.00, balance $55.00. Save? (Y/n) ", "\r", "2026-01-01",
       "Saved: paid $65.00, balance $55.00.\r\n"},
      {"two months later, blanks around the node", " 1:249/108\t",
       "\x15"
       "2026-03-05\r",
       "This drops 2 months of fees ($10.00).\r\n",
       "New total $65.00, balance $65.00. Save? (Y/n) ", "y\r", "2026-03-05",
       "Saved: paid $65.00, balance $65.00.\r\n"},
      {"a month later", "1:249/108 ",
       "\x15"
       "2026-02-28\r",
       "This drops 1 month of fees ($5.00).\r\n",
       "New total $65.00, balance $60.00. Save? (Y/n) ", "\r", "2026-02-28",
       "Saved: paid $65.00, balance $60.00.\r\n"},
      {"later in the same month", "1:249/108",
       "\x15"
       "2026-01-31\r",
       "", "New total $65.00, balance $55.00. Save? (Y/n) ", "\r", "2026-01-31",
       "Saved: paid $65.00, balance $55.00.\r\n"},
      {"an earlier month", "1:249/108",
       "\x15"
       "2025-12-01\r",
       "", "New total $65.00, balance $50.00. Save? (Y/n) ", "\r", "2025-12-01",
       "Saved: paid $65.00, balance $50.00.\r\n"},
      {"not saved", "1:249/108",
       "\x15"
       "2026-03-05\r",
       "This drops 2 months of fees ($10.00).\r\n",
       "New total $65.00, balance $65.00. Save? (Y/n) ", "n\r", nullptr, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kAnnRecord);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ::command(program, 'm');
    ::answer(program, "What node to modify? ", std::string(c.node) + "\r");
    ASSERT_TRUE(program.expect(std::string(kAnnLine) + ", paid $35.00"));
    for (int i = 0; i < 9; ++i) ::answer(program, ": ", "\r");
    ::answer(program, "    Date paid: 2026-01-01", c.date_keys);
    ::answer(program, "  Amount Paid: ", "30\r");
    ::answer(program, std::string("\r\n") + c.drops + c.question, c.save);
    ASSERT_TRUE(program.expect(
        std::string("\r\n") + c.said +
        (c.date_stored != nullptr ? "" : "Nothing was saved.\r\n") + kKeyWait));
    ::answer(program, "", "q");
    ::answer(program, std::string(kCommandPrompt) + "q", "\r");
    ::expect_clean_exit(program);
    std::string expected = kAnnRecord;
    if (c.date_stored != nullptr) {
      expected.replace(expected.find("2026-01-01\r\n35"), 14,
                       std::string(c.date_stored) + "\r\n65");
    }
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), expected);
    if (*c.drops == '\0') {
      EXPECT_EQ(program.screen().find("This drops"), std::string::npos);
    }
  }
}
