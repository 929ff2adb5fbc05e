#include "netmail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "test_util.h"
#include "text_file.h"

namespace {

uint16_t word_at(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The NUL-terminated string at |at|.
std::string string_at(const std::string& bytes, size_t at) {
  return std::string(bytes.c_str() + at);
}

NetmailMessage sample_message() {
  NetmailMessage m;
  m.from = {1, 249, 100, 0};
  m.to = {2, 5020, 1042, 7};
  m.from_name = "Billing Office";
  m.to_name = "J\xc3\xbcrgen M\xc3\xbcller";
  m.subject = "Receipt as of 2026-12-17";
  m.serial = 0x0badf00d;
  m.text = "Line one\r\nLine two\nend\r\n";
  return m;
}

TEST(StoredMessageTest, HeaderFields) {
  NetmailMessage m = sample_message();
  m.attributes |= 0x0002 | 0x0080;
  std::string bytes = format_stored_message(m);
  ASSERT_GT(bytes.size(), kHeaderBytes);
  EXPECT_EQ("Billing Office", string_at(bytes, 0));
  EXPECT_EQ("J\xc3\xbcrgen M\xc3\xbcller", string_at(bytes, 36));
  EXPECT_EQ("Receipt as of 2026-12-17", string_at(bytes, 72));
  EXPECT_EQ(message_date(m.written), string_at(bytes, 144));
  EXPECT_EQ(19u, string_at(bytes, 144).size());
  EXPECT_EQ(0, word_at(bytes, 164));     // times read
  EXPECT_EQ(1042, word_at(bytes, 166));  // destination node
  EXPECT_EQ(100, word_at(bytes, 168));   // origin node
  EXPECT_EQ(249, word_at(bytes, 172));   // origin net
  EXPECT_EQ(5020, word_at(bytes, 174));  // destination net
  EXPECT_EQ(2, word_at(bytes, 176));     // destination zone
  EXPECT_EQ(1, word_at(bytes, 178));     // origin zone
  EXPECT_EQ(7, word_at(bytes, 180));     // destination point
  EXPECT_EQ(0, word_at(bytes, 182));     // origin point
  EXPECT_EQ(0x0001 | 0x0100 | 0x0002 | 0x0080, word_at(bytes, 186));
}

TEST(StoredMessageTest, KludgesAndText) {
  static const struct {
    const char* name;
    FidoAddress from;
    FidoAddress to;
    std::string to_name;
    std::string text;
    std::string expected_body;
  } kCases[] = {
      {"node to point, UTF-8",
       {1, 249, 100, 0},
       {2, 5020, 1042, 7},
       "J\xc3\xbcrgen",
       "Line one\r\nLine two\nend\r\n",
       "\x01INTL 2:5020/1042 1:249/100\r\x01TOPT 7\r"
       "\x01MSGID: 1:249/100 0badf00d\r\x01"
       "CHRS: UTF-8 4\r"
       "Line one\rLine two\rend\r"},
      {"point to node, ASCII",
       {1, 249, 100, 3},
       {1, 249, 108, 0},
       "John Smith",
       "Hello\r\n\r\n",
       "\x01INTL 1:249/108 1:249/100\r\x01"
       "FMPT 3\r"
       "\x01MSGID: 1:249/100.3 0badf00d\rHello\r\r"},
      {"non-ASCII text alone",
       {1, 1, 1, 0},
       {1, 1, 2, 0},
       "Ann",
       "Gr\xc3\xbc\xc3\x9f"
       "e\r\n",
       "\x01INTL 1:1/2 1:1/1\r\x01MSGID: 1:1/1 0badf00d\r\x01"
       "CHRS: UTF-8 4\rGr\xc3\xbc\xc3\x9f"
       "e\r"},
      // A field of a hostile record can add no kludge and cut nothing.
      {"0x01 and NUL in the text",
       {1, 1, 1, 0},
       {1, 1, 2, 0},
       "Ann",
       std::string("\x01INTL 9:9/9 1:1/1\r\nBy\0e\n\x01", 25),
       std::string("\x01INTL 1:1/2 1:1/1\r\x01MSGID: 1:1/1 0badf00d\r"
                   "^AINTL 9:9/9 1:1/1\rBy^@e\r^A")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NetmailMessage m = sample_message();
    m.from = c.from;
    m.to = c.to;
    m.to_name = c.to_name;
    m.text = c.text;
    std::string bytes = format_stored_message(m);
    EXPECT_EQ(c.expected_body + std::string(1, '\0'),
              bytes.substr(kHeaderBytes));
  }
}

TEST(StoredMessageTest, LongNamesAndSubjectAreCutAtACharacter) {
  NetmailMessage m = sample_message();
  m.to_name = std::string(34, 'x') + "\xc3\xa9" + "more";
  m.from_name = std::string(50, 'f');
  m.subject = std::string(70, 's') + "\xe2\x82\xac";
  std::string bytes = format_stored_message(m);
  EXPECT_EQ(std::string(34, 'x'), string_at(bytes, 36));
  EXPECT_EQ(std::string(35, 'f'), string_at(bytes, 0));
  EXPECT_EQ(std::string(70, 's'), string_at(bytes, 72));
  // Every field keeps its NUL, and the next field starts where it should.
  EXPECT_EQ('\0', bytes[35]);
  EXPECT_EQ('\0', bytes[71]);
  EXPECT_EQ('\0', bytes[143]);
}

TEST(MessageDateTest, TwoSpacesBeforeTheTime) {
  std::string date = message_date(0);
  ASSERT_EQ(19u, date.size()) << date;
  EXPECT_EQ("  ", date.substr(9, 2));
  EXPECT_EQ(':', date[13]);
}

class NetmailPosterTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(0, mkdir("mail", 0755));
  }

  // A stored message whose reply-to word, the highwater mark in 1.msg,
  // is |mark|.
  static std::string with_mark(uint16_t mark) {
    std::string header(kHeaderBytes, '\0');
    header[184] = static_cast<char>(mark & 0xff);
    header[185] = static_cast<char>(mark >> 8);
    return header + std::string(1, '\0');
  }

  uint32_t post(const std::string& bytes = "message") {
    NetmailPoster poster("mail");
    std::string path;
    EXPECT_EQ(0, poster.open(&path));
    uint32_t number = 0;
    EXPECT_EQ(0, poster.post(bytes, &number, &path));
    EXPECT_EQ("mail/" + std::to_string(number) + ".msg", path);
    EXPECT_EQ(bytes, read_file(path));
    return number;
  }
};

// Each case: the files in the directory, and the number the next message
// gets.
TEST_F(NetmailPosterTest, NumberFollowsFilesAndHighwaterMark) {
  static const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    uint32_t expected;
  } kCases[] = {
      {"empty directory: never 1.msg", {}, 2},
      {"after the highest file, gaps kept",
       {{"3.msg", "x"}, {"9.msg", "x"}},
       10},
      {"the highwater mark above every file",
       {{"1.msg", with_mark(40)}, {"7.msg", "x"}},
       41},
      {"a file above the mark", {{"1.msg", with_mark(5)}, {"12.msg", "x"}}, 13},
      {"1.msg alone with no mark", {{"1.msg", with_mark(0)}}, 2},
      {"a short 1.msg has no mark", {{"1.msg", "short"}}, 2},
      // Names a tosser counts when it moves its mark, though it sends
      // none of them.
      {"leading zeros", {{"0050.msg", "x"}}, 51},
      {"upper case", {{"60.MSG", "x"}, {"7.msg", "x"}}, 61},
      {"mixed case and zeros", {{"0000099.mSg", "x"}}, 100},
      {"more zeros than 32 bits hold",
       {{std::string(40, '0') + "8.msg", "x"}},
       9},
      {"the highest number there is room after",
       {{"999999999.msg", "x"}},
       1000000000},
      {"names that are no message are not counted",
       {{"70.msg.tmp", "x"},
        {"x.msg", "x"},
        {"8a.msg", "x"},
        {"-9.msg", "x"},
        {".msg", "x"},
        {"99.msgs", "x"},
        {"vexlor.2147483647.80.tmp", "x"}},
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : c.files) write_file("mail/" + name, bytes);
    EXPECT_EQ(c.expected, post());
    std::filesystem::remove_all("mail");
    ASSERT_EQ(0, mkdir("mail", 0755));
  }
}

TEST_F(NetmailPosterTest, TakesTheNextNumberOnAClashAndNeverOverwrites) {
  NetmailPoster poster("mail");
  std::string path;
  ASSERT_EQ(0, poster.open(&path));
  // Another writer takes 2 and 3 after the directory was read.
  write_file("mail/2.msg", "theirs 2");
  write_file("mail/3.msg", "theirs 3");
  uint32_t number;
  ASSERT_EQ(0, poster.post("ours", &number, &path));
  EXPECT_EQ(4u, number);
  EXPECT_EQ("theirs 2", read_file("mail/2.msg"));
  EXPECT_EQ("theirs 3", read_file("mail/3.msg"));
  // A tosser scanned up to 20 meanwhile.
  write_file("mail/1.msg", with_mark(20));
  ASSERT_EQ(0, poster.post("next", &number, &path));
  EXPECT_EQ(21u, number);
  // Only messages are left: no temporary file.
  EXPECT_EQ(
      (std::vector<std::string>{"1.msg", "2.msg", "21.msg", "3.msg", "4.msg"}),
      [] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("mail")) {
          names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
      }());
}

// A process that waits until it is destroyed: a fork of this one, which
// runs this program, or with |exec| another program (cat), in place when
// the constructor returns.
class WaitingProcess {
 public:
  explicit WaitingProcess(bool exec) {
    int started[2];
    if (pipe(fds_) != 0 || pipe2(started, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds_[1]);
      close(started[0]);
      if (exec) {
        dup2(fds_[0], STDIN_FILENO);
        execlp("cat", "cat", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(started[1]);
      char c;
      while (read(fds_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds_[0]);
    close(started[1]);
    // The end of this pipe comes with the exec, or instead of it.
    char c;
    while (read(started[0], &c, 1) > 0) {
    }
    close(started[0]);
  }
  ~WaitingProcess() {
    close(fds_[1]);  // the end of its input ends it
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  WaitingProcess(const WaitingProcess&) = delete;
  WaitingProcess& operator=(const WaitingProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The name Linux keeps for the process.
  std::string name() const {
    return read_file("/proc/" + std::to_string(pid_) + "/comm");
  }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A power cut or a SIGKILL leaves temporary names behind: a message half
// written, a whole one never numbered, or the second name of one posted.
// open() removes those of processes that are gone (our own ID among them:
// this run has written none yet), or that run another program now, and
// leaves those of a copy of this program at work. A message keeps its
// number when its second name goes.
TEST_F(NetmailPosterTest, RemovesNamesThatRunsCutShortLeft) {
  WaitingProcess copy(false);
  WaitingProcess other(true);
  ASSERT_GT(copy.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  ASSERT_EQ("cat\n", other.name());
  auto temp = [](int pid, int count) {
    return "vexlor." + std::to_string(pid) + "." + std::to_string(count) +
           ".tmp";
  };
  const std::string ours = temp(process_id(), 0);
  const std::string ours_linked = temp(process_id(), 1);
  // Above every pid_max Linux allows.
  const std::string gone = temp(INT_MAX, 3);
  const std::string reused = temp(other.pid(), 0);
  const std::string at_work = temp(copy.pid(), 0);
  write_file("mail/" + ours, "half a mes");
  write_file("mail/7.msg", "posted then");
  ASSERT_EQ(0, link("mail/7.msg", ("mail/" + ours_linked).c_str()));
  write_file("mail/" + gone, "a whole message, never numbered");
  write_file("mail/" + reused, "half");
  write_file("mail/" + at_work, "being written");
  NetmailPoster poster("mail");
  std::string path;
  ASSERT_EQ(0, poster.open(&path));
  EXPECT_EQ("", poster.leftover_kept());
  EXPECT_EQ((std::vector<std::string>{"7.msg", at_work}), [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("mail")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }());
  EXPECT_EQ("posted then", read_file("mail/7.msg"));
  struct stat st;
  ASSERT_EQ(0, stat("mail/7.msg", &st));
  EXPECT_EQ(1u, st.st_nlink);
  uint32_t number;
  ASSERT_EQ(0, poster.post("ours", &number, &path));
  EXPECT_EQ(8u, number);
}

// Only the program's own temporary names are ever removed.
TEST(PosterTempNameTest, TellsTheProgramsOwnNames) {
  static const struct {
    const char* name;
    int pid;  // -1: not one
  } kCases[] = {
      {"vexlor.123.0.tmp", 123},
      {"vexlor.1.4294.tmp", 1},
      {"vexlor.2147483647.7.tmp", 2147483647},
      {"vexlor.2147483648.7.tmp", -1},
      {"vexlor.123.tmp", -1},
      {"vexlor..0.tmp", -1},
      {"vexlor.12.0.tmp.msg", -1},
      {"vexlor.12.x.tmp", -1},
      {"Vexlor.12.0.tmp", -1},
      {"vexlor.12.0.TMP", -1},
      {"other.12.0.tmp", -1},
      {"249108.txt.12.tmp", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int pid = -1;
    EXPECT_EQ(c.pid >= 0, is_poster_temp_name(c.name, &pid));
    if (c.pid >= 0) {
      EXPECT_EQ(c.pid, pid);
    }
  }
}

// A 1.msg that is no plain file fails at once, never waited on: open()
// names it, and so does a post() that finds it so later.
TEST_F(NetmailPosterTest, OneMsgThatIsNoPlainFileIsRefused) {
  static const struct {
    const char* name;
    int err;
  } kCases[] = {
      {"fifo", kNotRegularFile},
      {"symlink to /dev/zero", kNotRegularFile},
      {"directory", EISDIR},
  };
  auto make = [](std::string_view kind) {
    if (kind == "fifo") return mkfifo("mail/1.msg", 0644);
    if (kind == "directory") return mkdir("mail/1.msg", 0755);
    return symlink("/dev/zero", "mail/1.msg");
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, make(c.name));
    NetmailPoster refused("mail");
    std::string path;
    EXPECT_EQ(c.err, refused.open(&path));
    EXPECT_EQ("mail/1.msg", path);
    std::filesystem::remove_all("mail/1.msg");

    NetmailPoster poster("mail");
    ASSERT_EQ(0, poster.open(&path));
    ASSERT_EQ(0, make(c.name));
    uint32_t number = 0;
    EXPECT_EQ(c.err, poster.post("message", &number, &path));
    EXPECT_EQ("mail/1.msg", path);
    EXPECT_EQ(std::vector<std::filesystem::path>{"mail/1.msg"}, [] {
      std::vector<std::filesystem::path> left;
      for (const auto& e : std::filesystem::directory_iterator("mail")) {
        left.push_back(e.path());
      }
      return left;
    }());
    std::filesystem::remove_all("mail/1.msg");
  }
}

// No room to go on above a message number past 999,999,999; its name is
// given.
TEST_F(NetmailPosterTest, NumberTooHighToGoOnFromIsRefused) {
  write_file("mail/1000000000.msg", "x");
  write_file("mail/5.msg", "x");
  NetmailPoster poster("mail");
  std::string path;
  EXPECT_EQ(EOVERFLOW, poster.open(&path));
  EXPECT_EQ("mail/1000000000.msg", path);
}

TEST_F(NetmailPosterTest, MissingDirectoryIsReported) {
  NetmailPoster poster("no-such-dir");
  std::string path;
  EXPECT_EQ(ENOENT, poster.open(&path));
  EXPECT_EQ("no-such-dir", path);
}

}  // namespace
