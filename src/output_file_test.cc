#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "temp_files.h"
#include "test_util.h"
#include "text_file.h"

namespace {

class OutputFileTest : public TempDirTest {
 protected:
  // replace_file("out", |text|); fails the test on any failure.
  void replace(std::string_view text) {
    bool at_target = true;
    EXPECT_EQ(replace_file("out", text, &at_target), 0);
    EXPECT_FALSE(at_target);
  }
};

TEST_F(OutputFileTest, ReplacesTheTargetWhole) {
  replace("first");
  EXPECT_EQ(read_file("out"), "first");
  write_file("out", std::string(10000, 'x'));
  replace("second");
  EXPECT_EQ(read_file("out"), "second");
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"out"});
  struct stat st;
  ASSERT_EQ(stat("out", &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

// The link itself is replaced: its target, elsewhere, keeps its content.
TEST_F(OutputFileTest, SymlinkIsReplacedNotFollowed) {
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  write_file("elsewhere/file", "kept");
  ASSERT_EQ(symlink("elsewhere/file", "out"), 0);
  replace("new");
  struct stat st;
  ASSERT_EQ(lstat("out", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("out"), "new");
  EXPECT_EQ(read_file("elsewhere/file"), "kept");
}

// A temporary name left by a killed run whose process id was ours, as a
// file or as a link planted to elsewhere, is replaced, never followed.
TEST_F(OutputFileTest, LeftoverTemporaryNameIsReplacedNotFollowed) {
  const std::string temp = "out." + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  write_file("elsewhere/file", "kept");
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    if (link) {
      ASSERT_EQ(symlink("elsewhere/file", temp.c_str()), 0);
    } else {
      write_file(temp, "left by a killed run");
    }
    replace(link ? "second" : "first");
    EXPECT_EQ(read_file("out"), link ? "second" : "first");
    EXPECT_EQ(read_file("elsewhere/file"), "kept");
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"elsewhere", "out"}));
  }
}

// A long target's temporary name is cut to 200 bytes of its file name,
// back to the start of a character cut there, and stays beside the target.
TEST_F(OutputFileTest, TemporaryNameIsCutBeforeACharacterNotInsideIt) {
  const std::string a199(199, 'a');
  const struct {
    std::string target;
    std::string stem;
  } kCases[] = {
      {std::string(250, 'a'), std::string(200, 'a')},
      {std::string(200, 'a'), std::string(200, 'a')},
      // Two, three and four bytes, each with its last byte beyond 200.
      {a199 + "\xc3\xa9" + "tail", a199},
      {a199.substr(1) + "\xe2\x82\xac" + "tail", a199.substr(1)},
      {a199.substr(2) + "\xf0\x9f\x98\x80", a199.substr(2)},
      // A four-byte character that ends at byte 200 stays whole.
      {a199.substr(3) + "\xf0\x9f\x98\x80" + "tail",
       a199.substr(3) + "\xf0\x9f\x98\x80"},
      // The directory is no part of the cut.
      {"sub/" + a199 + "\xc3\xa9", "sub/" + a199},
  };
  ASSERT_EQ(mkdir("sub", 0755), 0);
  const std::string suffix = "." + std::to_string(getpid()) + ".tmp";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target.size());
    OutputFile file;
    ASSERT_EQ(open_output_file(c.target, &file), 0);
    EXPECT_EQ(file.temp, c.stem + suffix);
    EXPECT_TRUE(file_exists(c.stem + suffix));
    ASSERT_EQ(write_all(file.fd, "whole"), 0);
    ASSERT_EQ(commit_output_file(&file), 0);
    EXPECT_EQ(read_file(c.target), "whole");
  }
}

// A directory, a FIFO or a device at the target's name is refused before
// anything is created; a FIFO is neither opened nor replaced.
TEST_F(OutputFileTest, RefusesTargetsThatAreNoPlainFiles) {
  static const struct {
    const char* name;
    int err;
  } kCases[] = {{"dir", EISDIR}, {"fifo", kNotRegularFile}};
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool at_target = true;
    EXPECT_EQ(replace_file(c.name, "text", &at_target), c.err);
    EXPECT_FALSE(at_target);
  }
  EXPECT_EQ(directory_entries(), (std::vector<std::string>{"dir", "fifo"}));
  struct stat st;
  ASSERT_EQ(lstat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write that fails midway leaves the old file and no temporary one.
TEST_F(OutputFileTest, FailedWriteLeavesTheOldFile) {
  write_file("out", "old");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool at_target = true;
    int err = replace_file("out", std::string(5000, 'n'), &at_target);
    _exit(err == EFBIG && !at_target ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file("out"), "old");
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"out"});
}

// An immutable target cannot be replaced: the failure is the target's.
TEST_F(OutputFileTest, ImmutableTargetIsLeftAsItWas) {
  write_file("out", "old");
  if (int err = set_immutable("out", true); err != 0) {
    GTEST_SKIP() << "chattr +i: " << strerror(err);
  }
  bool at_target = false;
  int err = replace_file("out", "new", &at_target);
  set_immutable("out", false);
  EXPECT_EQ(err, EPERM);
  EXPECT_TRUE(at_target);
  EXPECT_EQ(read_file("out"), "old");
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"out"});
}

// While the file is being written, a signal's cleanup removes it; once it
// is in place or discarded, the cleanup leaves everything alone.
TEST_F(OutputFileTest, TemporaryFileIsListedForSignalCleanup) {
  write_file("out", "old");
  OutputFile file;
  ASSERT_EQ(open_output_file("out", &file), 0);
  close(file.fd);
  file.fd = -1;
  EXPECT_TRUE(file_exists(file.temp));
  remove_temp_files();
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"out"});
  discard_output_file(&file);  // as the program's end would

  ASSERT_EQ(open_output_file("out", &file), 0);
  EXPECT_EQ(write_all(file.fd, "new"), 0);
  ASSERT_EQ(commit_output_file(&file), 0);
  write_file(file.temp, "a later file of that name");
  remove_temp_files();
  EXPECT_EQ(read_file("out"), "new");
  EXPECT_TRUE(file_exists(file.temp));
}

// Small and huge pieces and long runs of one byte, mixed: the file gets
// exactly the text a writer without a file gathers.
TEST(BlockWriterTest, WritesPiecesInOrderWhateverTheirSize) {
  const std::string huge(3 * BlockWriter::kBlockSize + 5, 'h');
  auto write = [&](BlockWriter* out) {
    out->append("start ");
    out->append(huge);
    out->append(2 * BlockWriter::kBlockSize + 1, ' ');
    for (int i = 0; i < 10000; ++i) out->append("row\r\n");
    out->buffer()->append("formatted");
    out->append(huge);
    out->append(3, '.');
  };
  BlockWriter gathered;
  write(&gathered);
  EXPECT_EQ(gathered.flush(), 0);
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  for (bool stream : {false, true}) {
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    rewind(file);
    if (stream) {
      BlockWriter out(file);
      write(&out);
      EXPECT_EQ(out.flush(), 0);
      fflush(file);
    } else {
      BlockWriter out(fileno(file));
      write(&out);
      EXPECT_EQ(out.flush(), 0);
    }
    std::string text(static_cast<size_t>(lseek(fileno(file), 0, SEEK_END)),
                     '\0');
    ASSERT_EQ(pread(fileno(file), text.data(), text.size(), 0),
              static_cast<ssize_t>(text.size()));
    EXPECT_EQ(text.size(), gathered.text().size()) << "stream " << stream;
    EXPECT_TRUE(text == gathered.text()) << "stream " << stream;
  }
  fclose(file);
}

// The first failed write is kept and reported by every flush after it.
TEST(BlockWriterTest, KeepsTheFirstFailure) {
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    BlockWriter out(fd);
    out.append("a little");
    EXPECT_EQ(out.flush(), ENOSPC);
    out.append(std::string(BlockWriter::kBlockSize, 'x'));
    out.append("more");
    EXPECT_EQ(out.flush(), ENOSPC);
  }
  close(fd);
}

// replace_file() with a writer: a huge piece reaches the file whole.
TEST_F(OutputFileTest, ReplacesWithTheTextAWriterGives) {
  const std::string huge(BlockWriter::kBlockSize * 2, 'z');
  bool at_target = true;
  EXPECT_EQ(replace_file(
                "out",
                [&](BlockWriter* out) {
                  out->append("head\n");
                  out->append(huge);
                },
                &at_target),
            0);
  EXPECT_FALSE(at_target);
  EXPECT_TRUE(read_file("out") == "head\n" + huge);
}

// A batch puts every file in place, in two directories too (each file is
// then flushed on its own), and tells which one could not be: an
// immutable target is left as it was, and the files after it go on.
TEST_F(OutputFileTest, BatchPutsEachFileInPlaceAndTellsFailures) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  write_file("locked", "old");
  bool immutable = set_immutable("locked", true) == 0;
  const std::vector<std::string> targets = {"a", "sub/b", "locked", "c"};
  OutputBatch batch;
  for (const std::string& target : targets) {
    EXPECT_FALSE(batch.holds_temp_of(target));
    OutputFile file;
    ASSERT_EQ(open_output_file(target, &file), 0);
    ASSERT_EQ(write_all(file.fd, "new " + target), 0);
    ASSERT_EQ(add_to_batch(&batch, &file), 0);
    EXPECT_TRUE(batch.holds_temp_of(target));
  }
  std::vector<std::string> done;
  std::string directory;
  EXPECT_EQ(commit_batch(
                &batch,
                [&](const OutputFile& file, const BatchResult& result) {
                  done.push_back(file.target + ":" +
                                 std::to_string(result.err) +
                                 (result.at_target ? " at target" : ""));
                },
                &directory),
            0);
  if (immutable) set_immutable("locked", false);
  const std::string locked =
      immutable ? "locked:" + std::to_string(EPERM) + " at target" : "locked:0";
  EXPECT_EQ(done, (std::vector<std::string>{"a:0", "sub/b:0", locked, "c:0"}));
  EXPECT_TRUE(batch.files.empty());
  EXPECT_FALSE(batch.holds_temp_of("a"));
  EXPECT_EQ(read_file("a"), "new a");
  EXPECT_EQ(read_file("sub/b"), "new sub/b");
  EXPECT_EQ(read_file("c"), "new c");
  EXPECT_EQ(read_file("locked"), immutable ? "old" : "new locked");
  EXPECT_EQ(directory_entries(),
            (std::vector<std::string>{"a", "c", "locked", "sub"}));
  remove_temp_files();  // the batch's files are off the list
  EXPECT_EQ(read_file("a"), "new a");
}

// Flushes that finish when the test says: each waits, unstarted, until
// finish() runs it on the test's thread.
class HeldFlushes {
 public:
  BackgroundFlush::Starter starter() {
    return [this](const std::function<int()>& task) {
      held_.emplace_back(task);
      return held_.back().get_future();
    };
  }
  size_t started() const { return held_.size(); }
  // Runs every flush started and not yet run.
  void finish() {
    for (; finished_ < held_.size(); ++finished_) held_[finished_]();
  }

 private:
  std::deque<std::packaged_task<int()>> held_;
  size_t finished_ = 0;
};

// While a batch fills, a flush at work in the background takes the files
// written before it began to the disk. commit_flushed() puts those in
// place, in order, once it is done, and leaves a file written since as it
// is; commit_batch() puts the rest in place.
TEST_F(OutputFileTest, BatchPutsFilesInPlaceOnceAFlushHasTakenThem) {
  HeldFlushes flushes;
  OutputBatch batch(flushes.starter());
  auto add = [&](const std::string& target) {
    OutputFile file;
    ASSERT_EQ(open_output_file(target, &file), 0);
    ASSERT_EQ(write_all(file.fd, "new " + target), 0);
    ASSERT_EQ(add_to_batch(&batch, &file), 0);
  };
  std::vector<std::string> early;
  for (size_t i = 0; i < OutputBatch::kFlushAhead; ++i) {
    EXPECT_EQ(flushes.started(), 0u);
    early.push_back("r" + std::to_string(i));
    add(early.back());
  }
  EXPECT_EQ(flushes.started(), 1u);  // begun once there were enough
  add("late");
  std::vector<std::string> done;
  auto note = [&](const OutputFile& file, const BatchResult& result) {
    done.push_back(file.target + (result.err == 0 ? "" : " failed"));
  };
  commit_flushed(&batch, note);  // the flush is still at work
  EXPECT_EQ(done, std::vector<std::string>{});
  EXPECT_FALSE(file_exists("r0"));
  flushes.finish();
  commit_flushed(&batch, note);
  EXPECT_EQ(done, early);
  EXPECT_EQ(read_file("r0"), "new r0");
  EXPECT_FALSE(file_exists("late"));
  EXPECT_FALSE(batch.holds_temp_of("r0"));
  EXPECT_TRUE(batch.holds_temp_of("late"));
  commit_flushed(&batch, note);  // nothing more is on the disk yet
  EXPECT_EQ(done.size(), early.size());
  std::string directory;
  EXPECT_EQ(commit_batch(&batch, note, &directory), 0);
  EXPECT_EQ(done.back(), "late");
  EXPECT_EQ(read_file("late"), "new late");
  EXPECT_EQ(directory_entries().size(), early.size() + 1);
  EXPECT_EQ(flushes.started(), 1u);
}

// The same with flushes on a thread of their own, as the program has
// them: however soon a flush is done, its result is taken once, and
// every file goes in place in order.
TEST_F(OutputFileTest, BatchTakesABackgroundFlushOnceWhenItEnds) {
  OutputBatch batch;
  std::vector<std::string> targets, done;
  auto note = [&](const OutputFile& file, const BatchResult& result) {
    done.push_back(file.target + (result.err == 0 ? "" : " failed"));
  };
  for (size_t i = 0; i < OutputBatch::kFlushAhead * 3 + 5; ++i) {
    targets.push_back("r" + std::to_string(i));
    OutputFile file;
    ASSERT_EQ(open_output_file(targets.back(), &file), 0);
    ASSERT_EQ(write_all(file.fd, "new"), 0);
    ASSERT_EQ(add_to_batch(&batch, &file), 0);
    commit_flushed(&batch, note);
  }
  std::string directory;
  EXPECT_EQ(commit_batch(&batch, note, &directory), 0);
  EXPECT_EQ(done, targets);
  EXPECT_EQ(directory_entries().size(), targets.size());
}

}  // namespace
