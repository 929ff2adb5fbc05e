#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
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

// A file holding |bytes|, at its start.
FILE* file_of(const std::string& bytes) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fflush(file);
  rewind(file);
  return file;
}

std::vector<std::string> read_all_lines(const std::string& bytes) {
  FILE* file = file_of(bytes);
  if (file == nullptr) return {};
  std::vector<std::string> lines;
  {
    LineReader reader(file);
    std::string line;
    while (reader.read_line(&line)) lines.push_back(line);
    EXPECT_EQ(reader.error(), 0);
    // The end stays the end.
    EXPECT_FALSE(reader.read_line(&line));
  }
  fclose(file);
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase kLineCases[] = {
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"BareLf", "a\nb\n", {"a", "b"}},
    {"MixedLineEnds", "a\r\nb\nc\r\n", {"a", "b", "c"}},
    {"LoneCrKeptInLine", "a\rb\r\n", {"a\rb"}},
    {"CrBeforeCrLfKept", "a\r\r\n", {"a\r"}},
    {"CrAtEndOfFileKept", "a\r\nb\r", {"a", "b\r"}},
    {"CrAloneAtEndOfFile", "a\r\n\r", {"a", "\r"}},
    {"MarkEndingLastLineIgnored", "a\r\nb\x1a", {"a", "b"}},
    {"MarkAfterLineEndIgnored", "a\r\nb\r\n\x1a", {"a", "b"}},
    {"MarkAloneIgnored", "\x1a", {}},
    {"OnlyLastOfTwoMarksIgnored", "a\x1a\x1a", {"a\x1a"}},
    {"MarkInsideLineKept",
     "a\x1a"
     "b\r\n",
     {"a\x1a"
      "b"}},
    {"MarkAloneOnInnerLineKept", "a\r\n\x1a\r\nb\r\n", {"a", "\x1a", "b"}},
    {"MarkBeforeLineEndKept", "a\x1a\r\n", {"a\x1a"}},
    {"NulByteKept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    {"LastLineWithoutLineEnd", "a\r\nb", {"a", "b"}},
    {"EmptyLines", "\r\n\n\r\na\r\n\r\n", {"", "", "", "a", ""}},
    {"EmptyFile", "", {}},
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, ReadsLines) {
  const LineCase& c = GetParam();
  EXPECT_EQ(read_all_lines(c.bytes), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LineReaderTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return info.param.name; });

// Long lines, and line ends and marks where a read ends. Built here rather
// than in the table above, which every test process copies.
TEST(LineReaderLongTest, ReadsLongLines) {
  const size_t block = LineReader::kBlockSize;
  const std::string block_less_1(block - 1, 'x');
  const std::string block_less_2(block - 2, 'x');
  // After a first line of 4 bytes: the next line's CR is the last byte of
  // the first read, and the line must move to the buffer's front.
  const std::string rest_less_1(block - 5, 'x');
  const std::string mb(1 << 20, 'x');
  const LineCase cases[] = {
      {"CrLfAcrossBlock", block_less_1 + "\r\nb\r\n", {block_less_1, "b"}},
      {"LoneCrAtBlockEnd", block_less_1 + "\rb\r\n", {block_less_1 + "\rb"}},
      {"MarkAloneInLastBlock", block_less_2 + "\r\n\x1a", {block_less_2}},
      {"CrLfAcrossBlockAfterLine",
       "ab\r\n" + rest_less_1 + "\r\nc\r\n",
       {"ab", rest_less_1, "c"}},
      {"LoneCrAcrossBlockAfterLine",
       "ab\r\n" + rest_less_1 + "\rc\r\n",
       {"ab", rest_less_1 + "\rc"}},
      {"MarkEndingMovedLastLine",
       "ab\r\n" + rest_less_1 + "yz\x1a",
       {"ab", rest_less_1 + "yz"}},
      {"LongLines", mb + "\r\n" + mb + "y\n" + mb, {mb, mb + "y", mb}},
      {"LongLineAfterShort", "a\n" + mb + "\r\nb", {"a", mb, "b"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = read_all_lines(c.bytes);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // Compare sizes first: a 1 MB mismatch would flood the log.
      ASSERT_EQ(lines[i].size(), c.lines[i].size()) << "line " << i;
      EXPECT_TRUE(lines[i] == c.lines[i]) << "line " << i;
    }
  }
}

// Lines of every length from 0 to 300 bytes, ending alternately in CR LF
// and LF, over several reads: every line must come back whole wherever the
// reads cut it.
TEST(LineReaderLongTest, LinesOfEveryLengthAcrossReads) {
  std::string bytes;
  std::vector<std::string> expected;
  for (size_t i = 0; bytes.size() < 4 * LineReader::kBlockSize; ++i) {
    std::string line(i % 301, static_cast<char>('a' + i % 26));
    bytes += line + (i % 2 ? "\r\n" : "\n");
    expected.push_back(line);
  }
  EXPECT_TRUE(read_all_lines(bytes) == expected);
}

// The lines of |bytes| in groups of |count| through next_lines(), each
// line asked for by |wanted| (the others come back as "-"), a group too
// large for the buffer a line at a time, as read_record() does.
std::vector<std::string> read_line_groups(const std::string& bytes,
                                          size_t count, uint32_t wanted) {
  FILE* file = file_of(bytes);
  if (file == nullptr) return {};
  std::vector<std::string> lines;
  {
    LineReader reader(file);
    std::string_view group[32];
    for (LineReader::Lines got;
         (got = reader.next_lines(group, count, wanted)) !=
         LineReader::Lines::kEnd;) {
      for (size_t i = 0; i < count; ++i) {
        std::string line;
        if (got == LineReader::Lines::kTooLong) {
          if (!reader.read_line(&line) && i == 0) break;
        } else {
          line = group[i];
        }
        lines.push_back(wanted & (1u << i) ? line : "-");
      }
    }
    EXPECT_EQ(reader.error(), 0);
  }
  fclose(file);
  return lines;
}

// The lines of |bytes| a group of |count| at a time, unwanted lines as
// "-" and the last group made whole with empty lines.
std::vector<std::string> in_groups(std::vector<std::string> lines, size_t count,
                                   uint32_t wanted) {
  while (lines.size() % count != 0) lines.push_back("");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!(wanted & (1u << (i % count)))) lines[i] = "-";
  }
  return lines;
}

// Every count-th line of |bytes| from the first, skipping the others.
std::vector<std::string> read_skipping(const std::string& bytes, size_t count) {
  FILE* file = file_of(bytes);
  if (file == nullptr) return {};
  std::vector<std::string> lines;
  {
    LineReader reader(file);
    std::string line;
    while (reader.read_line(&line)) {
      lines.push_back(line);
      if (count > 1 && reader.skip_lines(count - 1) < count - 1) break;
    }
    EXPECT_EQ(reader.error(), 0);
  }
  fclose(file);
  return lines;
}

// The number of lines of |bytes|, all skipped at once.
size_t count_lines(const std::string& bytes) {
  FILE* file = file_of(bytes);
  if (file == nullptr) return 0;
  size_t lines;
  {
    LineReader reader(file);
    lines = reader.count_lines();
    EXPECT_EQ(reader.error(), 0);
  }
  fclose(file);
  return lines;
}

std::vector<std::string> every(const std::vector<std::string>& lines,
                               size_t count) {
  std::vector<std::string> picked;
  for (size_t i = 0; i < lines.size(); i += count) picked.push_back(lines[i]);
  return picked;
}

// Several lines at once, or skipped, give the lines read_line() gives,
// wherever the reads cut them: over the cases above and over lines of
// many lengths, short and longer than the buffer.
TEST(LineReaderGroupTest, GroupsAndSkipsAgreeWithSingleLines) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const LineCase& c : kLineCases) inputs.emplace_back(c.name, c.bytes);
  std::string mixed;
  for (size_t i = 0; mixed.size() < 3 * LineReader::kBlockSize; ++i) {
    mixed += std::string(i * 7 % 97, static_cast<char>('a' + i % 26));
    mixed += i % 3 ? "\r\n" : "\n";
  }
  inputs.emplace_back("ShortLinesOverReads", mixed);
  const std::string big(LineReader::kBlockSize + 3, 'x');
  inputs.emplace_back("LongLines",
                      "a\r\n" + big + "\r\nb\n" + big + "c\r\nd" + big);
  // The last group begins after a short first one, so the bytes left
  // move to the front of the buffer, over where they were, at the end of
  // the file.
  const std::string digits = "0123456789abcdef0123456789";
  std::string short_lines;
  for (int i = 0; i < 11; ++i) short_lines += "a\n";
  inputs.emplace_back("ShortGroupThenLongLastGroup",
                      short_lines + digits + "\n" + digits);
  const uint32_t kEvenLines = 0x55555555;
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    std::vector<std::string> lines = read_all_lines(bytes);
    for (size_t count : {1, 3, 11}) {
      SCOPED_TRACE(count);
      EXPECT_TRUE(read_line_groups(bytes, count, ~0u) ==
                  in_groups(lines, count, ~0u));
      EXPECT_TRUE(read_line_groups(bytes, count, kEvenLines) ==
                  in_groups(lines, count, kEvenLines));
      EXPECT_TRUE(read_skipping(bytes, count) == every(lines, count));
    }
    EXPECT_EQ(count_lines(bytes), lines.size());
    EXPECT_EQ(read_skipping(bytes, SIZE_MAX).size(), lines.empty() ? 0 : 1);
  }
}

// A reader given the size of a file's text reads the file as an unbounded
// reader does: the end mark is left out once, and a byte 26 before it is
// data. Readers of the database are all bounded so.
TEST(LineReaderSizeTest, AtTheTextSizeReadsTheFileAsAWhole) {
  std::vector<LineCase> cases(std::begin(kLineCases), std::end(kLineCases));
  // A last line longer than the buffer is read another way.
  const std::string big(LineReader::kBlockSize + 3, 'x');
  cases.push_back({"LongLineOfTwoMarks", big + "\x1a\x1a", {big + "\x1a"}});
  cases.push_back({"LongLineOfOneMark", "a\n" + big + "\x1a", {"a", big}});
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = file_of(c.bytes);
    ASSERT_NE(file, nullptr);
    int64_t size = -1;
    bool marked = false;
    ASSERT_EQ(text_size(stream_descriptor(file), &size, &marked), 0);
    EXPECT_EQ(marked, c.bytes.ends_with('\x1a'));
    EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size()) - (marked ? 1 : 0));
    std::vector<std::string> lines;
    {
      LineReader reader(file, size);
      std::string line;
      while (reader.read_line(&line)) lines.push_back(line);
    }
    EXPECT_TRUE(lines == c.lines);
    fclose(file);
  }
}

// A reader given a size reads the file as if it ended there, whatever
// follows: lines, groups of lines and counts alike, also where the size
// cuts a line, a long one or a group.
TEST(LineReaderSizeTest, ReadsOnlyTheBytesBeforeTheSize) {
  const std::string big(LineReader::kBlockSize + 3, 'x');
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const LineCase& c : kLineCases) inputs.emplace_back(c.name, c.bytes);
  inputs.emplace_back("LongLines", "a\r\n" + big + "\r\nb\n" + big);
  inputs.emplace_back("CutInsideALine", "a\r\nbc");
  for (const std::string& tail :
       {std::string("d\r\n"), std::string("\n"), big + "\r\n"}) {
    for (const auto& [name, bytes] : inputs) {
      SCOPED_TRACE(name);
      FILE* file = file_of(bytes + tail);
      ASSERT_NE(file, nullptr);
      // The size of the text, as text_size() measures it.
      const auto size = static_cast<int64_t>(bytes.size()) -
                        (bytes.ends_with('\x1a') ? 1 : 0);
      std::vector<std::string> lines;
      {
        LineReader reader(file, size);
        std::string line;
        while (reader.read_line(&line)) lines.push_back(line);
      }
      EXPECT_TRUE(lines == read_all_lines(bytes));
      rewind(file);
      {
        LineReader reader(file, size);
        EXPECT_EQ(reader.count_lines(), count_lines(bytes));
      }
      rewind(file);
      std::vector<std::string> grouped;
      {
        LineReader reader(file, size);
        std::string_view group[3];
        for (LineReader::Lines got;
             (got = reader.next_lines(group, 3)) == LineReader::Lines::kRead;) {
          grouped.insert(grouped.end(), group, group + 3);
        }
      }
      if (bytes.find(big) == std::string::npos) {
        EXPECT_TRUE(grouped == in_groups(read_all_lines(bytes), 3, ~0u));
      }
      fclose(file);
    }
  }
}

// Lines that do not fit in the buffer together are not read at all.
TEST(LineReaderGroupTest, GroupTooLargeForTheBufferReadsNothing) {
  const std::string third(LineReader::kBlockSize / 3, 'x');
  FILE* file = file_of("a\n" + third + "\n" + third + "\n" + third + "\nb\n");
  ASSERT_NE(file, nullptr);
  {
    LineReader reader(file);
    std::string_view group[4];
    EXPECT_EQ(reader.next_lines(group, 4), LineReader::Lines::kTooLong);
    std::string line;
    ASSERT_TRUE(reader.read_line(&line));
    EXPECT_EQ(line, "a");
    EXPECT_EQ(reader.next_lines(group, 2), LineReader::Lines::kRead);
    EXPECT_TRUE(group[0] == third && group[1] == third);
    EXPECT_EQ(reader.next_lines(group, 4), LineReader::Lines::kRead);
    EXPECT_TRUE(group[0] == third);
    EXPECT_EQ(group[1], "b");
    EXPECT_EQ(group[3], "");
    EXPECT_EQ(reader.next_lines(group, 4), LineReader::Lines::kEnd);
  }
  fclose(file);
}

// A line longer than the buffer is read into a string of its own size,
// which read_line() hands over without a copy; the room of a huge line
// read before is given back.
TEST(LineReaderLongTest, LongLineIsMovedNotCopied) {
  const std::string mb(1 << 20, 'x');
  FILE* file = file_of(mb + "\r\nshort\r\n");
  ASSERT_NE(file, nullptr);
  {
    LineReader reader(file);
    std::string line;
    ASSERT_TRUE(reader.read_line(&line));
    EXPECT_EQ(line.size(), mb.size());
    EXPECT_LT(line.capacity(), mb.size() + 16);
    ASSERT_TRUE(reader.read_line(&line));
    EXPECT_EQ(line, "short");
    EXPECT_LT(line.capacity(), LineReader::kBlockSize);
  }
  fclose(file);
}

class LineReaderErrorTest : public TempDirTest {};

TEST_F(LineReaderErrorTest, ReportsErrnoOfFailedRead) {
  // A directory opens for reading, but cannot be read.
  ASSERT_EQ(mkdir("d", 0755), 0);
  FILE* file = fopen("d", "r");
  ASSERT_NE(file, nullptr);
  {
    LineReader reader(file);
    std::string line;
    EXPECT_FALSE(reader.read_line(&line));
    EXPECT_EQ(reader.error(), EISDIR);
  }
  fclose(file);
}

// Runs |body| in a child process; returns its exit status, or -1 when the
// child did not exit normally.
int run_in_child(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Permission bits mean nothing to root; tests of them run as nobody.
bool drop_root() {
  if (geteuid() != 0) return true;
  return setgid(65534) == 0 && setuid(65534) == 0;
}

class AppendToFileTest : public TempDirTest {};

TEST_F(AppendToFileTest, CreatesMissingFile) {
  EXPECT_EQ(append_to_file("f", "a\r\n"), 0);
  EXPECT_EQ(read_file("f"), "a\r\n");
}

TEST_F(AppendToFileTest, AppendsAfterOldContent) {
  struct {
    const char* old_bytes;
    const char* expected;
  } cases[] = {
      {"", "new"},
      {"a\r\nb\r\n", "a\r\nb\r\nnew"},
      {"a\r\n\x1a", "a\r\nnew"},
      {"\x1a", "new"},
      {"a\x1a\x1a", "a\x1anew"},  // only the one last byte is a mark
      {"a\x1a\r\n", "a\x1a\r\nnew"},
      {"a\r", "a\rnew"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.old_bytes)));
    write_file("f", c.old_bytes);
    EXPECT_EQ(append_to_file("f", "new"), 0);
    EXPECT_EQ(read_file("f"), c.expected);
  }
}

// Parts appended one after another, each over what came before; undo
// puts the file back as it was, its byte 26 too.
TEST_F(AppendToFileTest, PartsAppendedAndTakenBack) {
  for (const char* old_bytes : {"a\r\n\x1a", "a\r\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(std::string(old_bytes)));
    write_file("f", old_bytes);
    std::string kept(old_bytes);
    if (kept.ends_with('\x1a')) kept.pop_back();
    {
      FileAppender file;
      ASSERT_EQ(file.open("f"), 0);
      EXPECT_EQ(file.append("one\r\n"), 0);
      EXPECT_EQ(read_file("f"), kept + "one\r\n");  // on the disk already
      EXPECT_EQ(file.append("two\r\n"), 0);
      EXPECT_EQ(file.close(), 0);
    }
    EXPECT_EQ(read_file("f"), kept + "one\r\ntwo\r\n");
    write_file("f", old_bytes);
    {
      FileAppender file;
      ASSERT_EQ(file.open("f"), 0);
      EXPECT_EQ(file.append("one\r\n"), 0);
      file.undo();
    }
    EXPECT_EQ(read_file("f"), old_bytes);
    {
      FileAppender file;  // dropped unclosed: as undo()
      ASSERT_EQ(file.open("f"), 0);
      EXPECT_EQ(file.append("one\r\n"), 0);
    }
    EXPECT_EQ(read_file("f"), old_bytes);
  }
}

TEST_F(AppendToFileTest, ReportsUnwritablePathAndChangesNothing) {
  ASSERT_EQ(mkdir("dir", 0755), 0);
  write_file("file", "old\r\n");
  struct {
    const char* path;
    int err;
  } cases[] = {
      {"dir", EISDIR},
      {"missing/f", ENOENT},
      {"file/f", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(append_to_file(c.path, "new"), c.err);
  }
  struct stat st;
  ASSERT_EQ(stat("dir", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(file_exists("missing"));
  EXPECT_EQ(read_file("file"), "old\r\n");
}

TEST_F(AppendToFileTest, ReadOnlyFileIsLeftAsItWas) {
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  write_file("f", "old\r\n\x1a");
  ASSERT_EQ(chmod("f", 0444), 0);
  int result = run_in_child([] {
    if (!drop_root()) return 255;
    return append_to_file("f", "new");
  });
  ASSERT_NE(result, 255) << "cannot drop root";
  EXPECT_EQ(result, EACCES);
  EXPECT_EQ(read_file("f"), "old\r\n\x1a");
}

// Appends 4 KB to the file "f" holding |old_bytes| (missing when empty) in
// a child whose file size limit leaves |room| bytes beyond the old content.
// Returns the result of the append.
int append_under_size_limit(const std::string& old_bytes, rlim_t room) {
  unlink("f");
  if (!old_bytes.empty()) write_file("f", old_bytes);
  int result = run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = old_bytes.size() + room;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 255;
    return append_to_file("f", std::string(4096, 'n'));
  });
  EXPECT_NE(result, 255) << "cannot set the file size limit";
  return result;
}

// A write cut short must not leave half a record.
TEST_F(AppendToFileTest, FailedWriteIsRolledBack) {
  struct {
    const char* name;
    std::string old_bytes;
    rlim_t room;
  } cases[] = {
      {"first write fails", "a\r\nb\r\n", 0},
      {"fails midway", "a\r\nb\r\n", 10},
      {"missing file", "", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(append_under_size_limit(c.old_bytes, c.room), EFBIG);
    EXPECT_EQ(read_file("f"), c.old_bytes);
  }
}

TEST_F(AppendToFileTest, FailedWriteKeepsEndOfFileMark) {
  const std::string old_bytes = "a\r\nb\r\n\x1a";
  EXPECT_EQ(append_under_size_limit(old_bytes, 10), EFBIG);
  EXPECT_EQ(read_file("f"), old_bytes);
}

using OpenRegularFileTest = TempDirTest;

// Only a plain file opens; anything else fails at once, a FIFO without a
// writer included.
TEST_F(OpenRegularFileTest, OnlyPlainFilesOpen) {
  write_file("plain", "text");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("plain", "link"), 0);
  ASSERT_EQ(symlink("/dev/zero", "device"), 0);
  static const struct {
    const char* path;
    int flags;
    int err;
  } kCases[] = {
      {"plain", O_RDONLY, 0},
      {"plain", O_RDWR, 0},
      {"link", O_RDONLY, 0},
      {"dir", O_RDONLY, EISDIR},
      {"dir", O_RDWR, EISDIR},
      {"fifo", O_RDONLY, kNotRegularFile},
      {"fifo", O_RDWR, kNotRegularFile},
      {"device", O_RDONLY, kNotRegularFile},
      {"missing", O_RDONLY, ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + (c.flags == O_RDWR ? " rw" : " r"));
    int fd = -1;
    unsigned flags = c.flags == O_RDWR ? kOpenReadWrite : kOpenRead;
    EXPECT_EQ(open_regular_file(c.path, flags, &fd), c.err);
    if (c.err != 0) continue;
    // Blocking again, and open as asked.
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), c.flags);
    char buffer[8];
    EXPECT_EQ(read(fd, buffer, sizeof buffer), 4);
    close(fd);
  }
}

}  // namespace
