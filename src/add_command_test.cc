/*
 * Tests of add_user, each run in a temporary directory with a FakeConsole that feeds scripted
 * answers. A full dialogue creates the database or appends to it, storing each answer as a CR LF
 * line. Input that ends before the last answer stores nothing. A write that fails is reported on
 * stderr and leaves the database as it was. Tests that change process-wide state (user id, file
 * size limit) do so in a forked child, so the test process keeps its own.
 */
#include "add_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Runs |body| in a child process and returns what it wrote to stderr.
std::string stderr_of_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDERR_FILENO);
    body();
    // _exit runs no atexit handlers, so the child does not run the parent's exit-time work.
    _exit(0);
  }
  // The parent must close its write end, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

const char kAnswers[] =
    "1:153/7\nThe BBS\nJo Sysop\n555-0100\n1 Main St\nSpringfield\nON\n"
    "K1A 0B1\nCanada\n2024-03-15\n25\n";

// kAnswers with every LF made CR LF, as the database stores lines.
const char kStored[] =
    "1:153/7\r\nThe BBS\r\nJo Sysop\r\n555-0100\r\n1 Main St\r\n"
    "Springfield\r\nON\r\nK1A 0B1\r\nCanada\r\n2024-03-15\r\n25\r\n";

class AddTest : public TempDirTest {};

TEST_F(AddTest, AddCreatesDatabase) {
  FakeConsole fake(kAnswers);
  add_user(fake.console());
  EXPECT_EQ(fake.output(), kEntryDialogue);
  EXPECT_EQ(read_file(kDatabaseFile), kStored);
}

TEST_F(AddTest, AddAppendsDuplicateNodeNumber) {
  write_file(kDatabaseFile, kStored);
  FakeConsole fake(kAnswers);
  add_user(fake.console());
  EXPECT_EQ(read_file(kDatabaseFile), std::string(kStored) + kStored);
}

TEST_F(AddTest, UnfinishedLastLineIsLastAnswer) {
  std::string answers = kAnswers;
  answers.pop_back();  // no line end after the amount
  FakeConsole fake(answers);
  add_user(fake.console());
  EXPECT_EQ(read_file(kDatabaseFile), kStored);
}

TEST_F(AddTest, EndOfInputInDialogueStoresNothing) {
  std::string answers = kAnswers;
  // The last case has a byte 26 inside the sysop answer and is expected to store nothing, like
  // input cut short.
  const std::string cases[] = {
      "",
      answers.substr(0, answers.find("Springfield")),
      answers.substr(0, answers.find("25\n")),  // all but the amount
      "1:153/7\nThe BBS\nJo\x1aSysop\n555\n1\n2\n3\n4\n5\n6\n7\n",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    // Each case runs without a database, which must not be created, then with one, which must be
    // unchanged.
    unlink(kDatabaseFile);
    {
      FakeConsole fake(input);
      add_user(fake.console());
    }
    EXPECT_FALSE(file_exists(kDatabaseFile));

    write_file(kDatabaseFile, kStored);
    {
      FakeConsole fake(input);
      add_user(fake.console());
    }
    EXPECT_EQ(read_file(kDatabaseFile), kStored);
  }
}

TEST_F(AddTest, AddReportsDatabaseThatIsDirectory) {
  ASSERT_EQ(mkdir(kDatabaseFile, 0755), 0);
  FakeConsole fake(kAnswers);
  testing::internal::CaptureStderr();
  add_user(fake.console());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexlor: node_db.dbt: Is a directory; the record was not added\n");
  EXPECT_EQ(directory_entries(), std::vector<std::string>{kDatabaseFile});
}

TEST_F(AddTest, AddReportsReadOnlyDirectory) {
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  std::string err = stderr_of_child([] {
    // Root ignores the 0555 mode, so the child first drops to user and group 65534; otherwise the
    // message printed makes the stderr check fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      fputs("cannot drop root\n", stderr);
      return;
    }
    FakeConsole fake(kAnswers);
    add_user(fake.console());
  });
  EXPECT_EQ(
      err,
      "vexlor: node_db.dbt: Permission denied; the record was not added\n");
  EXPECT_TRUE(directory_entries().empty());
}

TEST_F(AddTest, AddThatCannotWriteLeavesDatabase) {
  write_file(kDatabaseFile, kStored);
  std::string err = stderr_of_child([] {
    // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // sizeof counts kStored's NUL, hence the minus one; the 20 extra bytes hold only the start of
    // the new record.
    limit.rlim_cur = sizeof kStored - 1 + 20;  // room for part of a record
    setrlimit(RLIMIT_FSIZE, &limit);
    FakeConsole fake(kAnswers);
    add_user(fake.console());
  });
  EXPECT_EQ(err,
            "vexlor: node_db.dbt: File too large; the record was not added\n");
  EXPECT_EQ(read_file(kDatabaseFile), kStored);
}
}  // namespace
