// The contracts of platform.h, checked through the functions alone (and
// std::filesystem for setting up, and POSIX signals where a contract is
// about them), so that every platform's implementation runs the same
// tests.
#include "platform.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class PlatformTest : public TempDirTest {
 protected:
  // Opens |path| with |flags|; fails the test when it cannot.
  int open_or_fail(const char* path, unsigned flags) {
    int fd = -1;
    EXPECT_EQ(open_file(path, flags, 0666, &fd), 0) << path;
    return fd;
  }
};

// |size| bytes that differ from block to block, so that a misplaced block
// shows.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>(i * 7 + i / 4093);
  return text;
}

TEST_F(PlatformTest, OpenFlags) {
  write_file("old", "content");
  fs::create_symlink("missing-target", "dangling");
  static const struct {
    const char* path;
    unsigned flags;
    int err;  // -1: any failure
  } kCases[] = {
      {"old", kOpenRead, 0},
      {"old", kOpenReadWrite, 0},
      {"absent", kOpenRead, ENOENT},
      {"absent", kOpenWrite | kOpenCreate, 0},
      {"old", kOpenWrite | kOpenCreate | kOpenExclusive, EEXIST},
      // Exclusive creation never follows a planted link.
      {"dangling", kOpenWrite | kOpenCreate | kOpenExclusive, EEXIST},
      {"dangling", kOpenWrite | kOpenCreate | kOpenNoFollow, -1},
      {".", kOpenWrite, EISDIR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    int fd = -1;
    int err = open_file(c.path, c.flags, 0666, &fd);
    if (c.err < 0) {
      EXPECT_NE(err, 0);
    } else {
      EXPECT_EQ(err, c.err) << system_error_text(err);
    }
    if (err == 0) {
      EXPECT_EQ(close_file(fd), 0);
    }
  }
  EXPECT_FALSE(file_exists("missing-target"));
  EXPECT_EQ(read_file("old"), "content");
  EXPECT_TRUE(file_exists("absent"));
}

TEST_F(PlatformTest, TruncateOnOpenEmptiesTheFile) {
  write_file("f", "content");
  int fd = open_or_fail("f", kOpenWrite | kOpenTruncate);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(read_file("f"), "");
}

TEST_F(PlatformTest, ReadsAndWritesAtOffsetsLeaveTheOffsetAlone) {
  write_file("f", "0123456789");
  int fd = open_or_fail("f", kOpenReadWrite);
  EXPECT_EQ(write_all_at(fd, "abc", 4), 0);
  EXPECT_EQ(write_all_at(fd, "XY", 12), 0);  // past the end: a gap of zeros
  char buffer[32];
  size_t got = 0;
  EXPECT_EQ(read_file_at(fd, buffer, 3, 3, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "3ab");
  EXPECT_EQ(read_file_at(fd, buffer, sizeof buffer, 14, &got), 0);
  EXPECT_EQ(got, 0u) << "the end of the file";
  // The offset is still at the start.
  EXPECT_EQ(read_file(fd, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), std::string("0123abc789\0\0XY", 14));
  EXPECT_EQ(rewind_file(fd), 0);
  EXPECT_EQ(write_all(fd, "--"), 0);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(read_file("f"), std::string("--23abc789\0\0XY", 14));
}

TEST_F(PlatformTest, TruncateCutsAndExtends) {
  write_file("f", "0123456789");
  int fd = open_or_fail("f", kOpenReadWrite);
  FileInfo info;
  EXPECT_EQ(truncate_file(fd, 4), 0);
  EXPECT_EQ(file_info(fd, &info), 0);
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(truncate_file(fd, 6), 0);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(read_file("f"), std::string("0123\0\0", 6));
}

TEST_F(PlatformTest, FileInfoOfFilesDirectoriesAndLinks) {
  write_file("f", "12345");
  fs::create_directory("d");
  fs::create_symlink("f", "link");
  FileInfo info;
  ASSERT_EQ(path_info("f", &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_EQ(info.size, 5);
  ASSERT_EQ(path_info("d", &info), 0);
  EXPECT_EQ(info.type, FileType::kDirectory);
  ASSERT_EQ(path_info("link", &info), 0);
  EXPECT_EQ(info.type, FileType::kSymlink) << "path_info follows no link";

  int fd = open_or_fail("link", kOpenRead);
  ASSERT_EQ(file_info(fd, &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(close_file(fd), 0);

  info.size = 77;
  EXPECT_EQ(path_info("missing", &info), ENOENT);
  EXPECT_EQ(info.size, 77) << "left as it was on failure";
}

TEST_F(PlatformTest, SetFileModeGoesPastTheUmask) {
  int fd = open_or_fail("f", kOpenWrite | kOpenCreate);
  FileInfo info;
  for (int mode : {0600, 0666, 0640}) {
    EXPECT_EQ(set_file_mode(fd, mode), 0);
    ASSERT_EQ(file_info(fd, &info), 0);
    EXPECT_EQ(info.mode, mode);
  }
  EXPECT_EQ(close_file(fd), 0);
}

// Copies from the middle of one file to the middle of another: both
// offsets count, and every size from empty to several buffers' worth
// arrives whole, whichever way the system copies.
TEST_F(PlatformTest, CopyFileDataFromOffsetToOffset) {
  for (size_t size : {0u, 1u, 4096u, 65536u, 65537u, 3u * 65536u + 11u}) {
    SCOPED_TRACE(size);
    std::string data = pattern(size);
    write_file("in", "skip" + data);
    write_file("out", "");
    int in = open_or_fail("in", kOpenRead);
    int out = open_or_fail("out", kOpenWrite | kOpenTruncate);
    char skipped[4];
    size_t got = 0;
    ASSERT_EQ(read_file(in, skipped, sizeof skipped, &got), 0);
    ASSERT_EQ(got, sizeof skipped);
    ASSERT_EQ(write_all(out, "head:"), 0);
    EXPECT_EQ(copy_file_data(in, out), 0);
    EXPECT_EQ(close_file(in), 0);
    EXPECT_EQ(close_file(out), 0);
    EXPECT_TRUE(read_file("out") == "head:" + data);
  }
}

TEST_F(PlatformTest, CopyFileDataReportsAFileNotOpenForWriting) {
  write_file("in", "data");
  write_file("out", "");
  int in = open_or_fail("in", kOpenRead);
  int out = open_or_fail("out", kOpenRead);
  EXPECT_NE(copy_file_data(in, out), 0);
  EXPECT_EQ(close_file(in), 0);
  EXPECT_EQ(close_file(out), 0);
}

TEST_F(PlatformTest, SyncFileAndDirectory) {
  int fd = open_or_fail("f", kOpenWrite | kOpenCreate);
  EXPECT_EQ(write_all(fd, "data"), 0);
  EXPECT_EQ(sync_file(fd), 0);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(sync_directory("."), 0);
  EXPECT_EQ(sync_directory("missing"), ENOENT);
}

TEST_F(PlatformTest, RenameReplacesAndRemoveRemoves) {
  write_file("new", "new");
  write_file("old", "old");
  EXPECT_EQ(rename_file("new", "old"), 0);
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_FALSE(file_exists("new"));
  EXPECT_EQ(rename_file("new", "old"), ENOENT);
  EXPECT_EQ(remove_file("old"), 0);
  EXPECT_FALSE(file_exists("old"));
  EXPECT_EQ(remove_file("old"), ENOENT);
}

// A reader that holds a file open goes on reading it after a rename puts
// another file in its place, as readers of the database do while R or M
// replaces it.
TEST_F(PlatformTest, RenameReplacesAFileThatIsOpen) {
  write_file("db", "old");
  write_file("next", "new");
  int fd = open_or_fail("db", kOpenRead);
  ASSERT_EQ(rename_file("next", "db"), 0);
  char buffer[8];
  size_t got = 0;
  EXPECT_EQ(read_file(fd, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "old");
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(read_file("db"), "new");
  EXPECT_FALSE(file_exists("next"));
}

// A second name shares the file, its bytes and its mode, until a rename
// puts another file in the place of the first name.
TEST_F(PlatformTest, LinkFileGivesASecondNameToOneFile) {
  write_file("db", "old");
  fs::permissions("db", fs::perms(0640));
#ifndef VEXLOR_HAVE_LINK
  EXPECT_EQ(link_file("db", "bak"), ENOTSUP) << "a build without links";
  EXPECT_FALSE(file_exists("bak"));
  return;
#endif
  ASSERT_EQ(link_file("db", "bak"), 0);
  FileInfo info;
  ASSERT_EQ(path_info("bak", &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_EQ(info.mode, 0640);
  int fd = open_or_fail("db", kOpenWrite);
  EXPECT_EQ(write_all_at(fd, "new", 0), 0);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(read_file("bak"), "new") << "one file";

  write_file("next", "next");
  EXPECT_EQ(rename_file("next", "db"), 0);
  EXPECT_EQ(read_file("db"), "next");
  EXPECT_EQ(read_file("bak"), "new") << "the rename left the file alone";

  EXPECT_EQ(link_file("db", "bak"), EEXIST);
  EXPECT_EQ(read_file("bak"), "new");
  EXPECT_EQ(link_file("missing", "other"), ENOENT);
  EXPECT_FALSE(file_exists("other"));
}

// Two locks opened in one process behave as two copies of the program.
TEST_F(PlatformTest, LockSharedOrExclusive) {
  int first = -1;
  int second = -1;
  ASSERT_EQ(open_lock(".", &first), 0);
  ASSERT_EQ(open_lock(".", &second), 0);
  EXPECT_EQ(take_lock(first, false, false), 0);
  EXPECT_EQ(take_lock(second, false, false), 0) << "readers share";
  EXPECT_EQ(take_lock(second, true, false), EWOULDBLOCK);
  close_lock(first);
  EXPECT_EQ(take_lock(second, true, false), 0) << "released by close";
  ASSERT_EQ(open_lock(".", &first), 0);
  EXPECT_EQ(take_lock(first, false, false), EWOULDBLOCK);
  close_lock(second);
  EXPECT_EQ(take_lock(first, true, true), 0);
  close_lock(first);
}

TEST(PlatformErrorTest, ErrorTextsNameTheError) {
  EXPECT_STRNE(system_error_text(ENOENT), system_error_text(EACCES));
  EXPECT_GT(strlen(system_error_text(ENOSPC)), 0u);
}

// A signal that reaches the process is handled on the program's own
// thread, never on one that start_in_background() started: the handlers
// may touch what that thread is in the middle of changing.
TEST(BackgroundTest, SignalsAreHandledOnTheProgramsThread) {
  static volatile sig_atomic_t handled = 0;
  static pthread_t handled_on;
  struct sigaction action = {}, saved;
  action.sa_handler = [](int) {
    handled_on = pthread_self();
    handled = handled + 1;
  };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  std::future<int> result = start_in_background([] {
    // Sent to the thread itself: it stays pending there, unhandled.
    raise(SIGUSR1);
    return kill(getpid(), SIGUSR1);
  });
  EXPECT_EQ(result.get(), 0);
  sigset_t pending;
  sigpending(&pending);  // a call, at whose return a signal is handled
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(pthread_equal(handled_on, pthread_self()));
  sigaction(SIGUSR1, &saved, nullptr);
}

}  // namespace
