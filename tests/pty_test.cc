// The program on a pseudo-terminal: keys typed one by one, the screen read
// back. The terminal turns each "\n" the program writes into "\r\n", and
// Enter arrives as "\r".

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

#include "process.h"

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
      "------------\r\n" +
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
        "  Postal Code: ", "      Country: ", "    Date paid: ",
        "  Amount Paid: "}) {
    answer(label, "v\r");
  }
  answer(kKeyWait, "q");
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "ac\r\nWall\r\nJo\r\n 1 \r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\n");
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

TEST_F(PtyTest, CtrlDAtAPromptQuitsWithoutStoring) {
  command('a');
  answer("  Fido node #: ", "\x04");
  expect_clean_exit();
  EXPECT_TRUE(list_dir(dir_.path()).empty());
}

TEST_F(PtyTest, CtrlZEndsInputAfterDeliveringTheLine) {
  command('a');
  for (const char* label :
       {"  Fido node #: ", "     BBS name: ", "Name of sysop: ",
        "      Phone #: ", "       Street: ", "         City: ",
        "     Province: ", "  Postal Code: ", "      Country: ",
        "    Date paid: "}) {
    answer(label, "v\r");
  }
  // Ctrl-Z must not suspend the program either.
  answer("  Amount Paid: ", "25\x1a");
  expect_clean_exit();
  EXPECT_EQ(contents("node_db.dbt"),
            "v\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\nv\r\n25\r\n");
}

// A second copy of the program in the middle of Modify holds the database,
// so that a command of |program| waits as long as the test likes: until
// release_database().
class PtyBusyTest : public PtyTest {
 protected:
  void SetUp() override {
    PtyTest::SetUp();
    write_file(dir_.file("node_db.dbt"),
               "1:249/108\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n"
               "2026-03-01\r\n5\r\n");
    ASSERT_TRUE(other_.start(dir_.path()));
    ::command(other_, 'm');
    ::answer(other_, "What node to modify? ", "1:249/108\r");
    ASSERT_TRUE(other_.expect("  Fido node #: "));
  }

  void release_database() {
    other_.send("\x04");  // abandons Modify and quits
    ::expect_clean_exit(other_);
  }

  PtyProcess other_;
};

// Keys typed while a command runs are read at the next prompt; a Ctrl-Z
// among them ends input as one typed at a prompt does.
TEST_F(PtyBusyTest, CtrlZTypedWhileACommandRunsEndsInput) {
  command('t');
  ASSERT_TRUE(program_.wait_for_canonical_mode());
  program_.send("\x1a");
  EXPECT_TRUE(program_.expect_absent("Node #", 300ms));
  release_database();
  ASSERT_TRUE(program_.expect("Node #"));
  ASSERT_TRUE(program_.expect("1:249/108     B"));
  expect_clean_exit();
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

TEST_F(PtyTest, DisplayPausesOnlyAtTheFirstRecord) {
  write_file(
      dir_.file("node_db.dbt"),
      "1:249/108\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n"
      "2:5020/1234\r\nK\r\nL\r\nM\r\nN\r\nO\r\nP\r\nQ\r\nR\r\nS\r\nT\r\n");
  command('d');
  ASSERT_TRUE(program_.expect(
      "Inside dispaly_all_users()\r\n    Node #: 1:249/108\r\n"));
  ASSERT_TRUE(program_.expect(" Date paid: I\r\n" + std::string(kKeyWait)));
  ASSERT_TRUE(program_.wait_for_raw_mode());
  EXPECT_TRUE(program_.expect_absent("2:5020/1234", 300ms));
  // The key that ends the first wait stays pending: the second record and
  // the next menu follow at once, and the key is the next command.
  program_.send("q");
  ASSERT_TRUE(program_.expect("    Node #: 2:5020/1234\r\n"));
  ASSERT_TRUE(program_.expect(" Date paid: S\r\n" + std::string(kKeyWait) +
                              kKeyWait + "\033[2J\033[H"));
  answer(std::string(kCommandPrompt) + "q", "\r");
  expect_clean_exit();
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
