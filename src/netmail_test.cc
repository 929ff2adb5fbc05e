#include "netmail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "test_util.h"

namespace {

uint16_t word_at(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The NUL-terminated string at |at|.
std::string string_at(const std::string& bytes, size_t at) {
  return std::string(bytes.c_str() + at);
}

TEST(CutAtCharacterTest, NeverEndsInsideACharacter) {
  static const struct {
    std::string text;
    size_t bytes;
    std::string expected;
  } kCases[] = {
      {"Smith", 35, "Smith"},
      {std::string(40, 'a'), 35, std::string(35, 'a')},
      // "ü" is two bytes, at 34 and 35: it goes whole.
      {std::string(34, 'a') + "\xc3\xbc", 35, std::string(34, 'a')},
      {std::string(33, 'a') + "\xc3\xbc", 35,
       std::string(33, 'a') + "\xc3\xbc"},
      // A four-byte character cut after each of its bytes.
      {std::string(32, 'a') + "\xf0\x9f\x98\x80", 35, std::string(32, 'a')},
      {std::string(31, 'a') + "\xf0\x9f\x98\x80", 35,
       std::string(31, 'a') + "\xf0\x9f\x98\x80"},
      {"", 35, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, cut_at_character(c.text, c.bytes));
  }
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
    EXPECT_EQ(0, poster.open());
    uint32_t number = 0;
    std::string path;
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
      {"names a tosser never sends are not counted",
       {{"0050.msg", "x"},
        {"60.MSG", "x"},
        {"70.msg.tmp", "x"},
        {"x.msg", "x"}},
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
  ASSERT_EQ(0, poster.open());
  // Another writer takes 2 and 3 after the directory was read.
  write_file("mail/2.msg", "theirs 2");
  write_file("mail/3.msg", "theirs 3");
  uint32_t number;
  std::string path;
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

// A power cut leaves a temporary name behind; after the reboot the next
// run may get the same process ID. Each case: the names left, each with
// its bytes or as a second name of the message given.
TEST_F(NetmailPosterTest, PassesOverNamesLeftByARunWithOurProcessId) {
  const std::string left = "mail/vexlor." + std::to_string(process_id());
  static const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> leftovers;  // count, bytes
    bool linked;  // the first leftover is a second name of 2.msg
  } kCases[] = {
      {"one half-written message", {{0, "half a mes"}}, false},
      {"two of them, the next count taken too",
       {{0, "half"}, {1, "whole message"}},
       false},
      {"cut between the link and the unlink", {{0, "posted then"}}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [count, bytes] : c.leftovers) {
      write_file(left + "." + std::to_string(count) + ".tmp", bytes);
    }
    if (c.linked) {
      std::filesystem::create_hard_link(left + ".0.tmp", "mail/2.msg");
    }
    EXPECT_EQ(c.linked ? 3u : 2u, post("ours"));
    for (const auto& [count, bytes] : c.leftovers) {
      EXPECT_EQ(bytes, read_file(left + "." + std::to_string(count) + ".tmp"));
    }
    if (c.linked) {
      EXPECT_EQ("posted then", read_file("mail/2.msg"));
    }
    std::filesystem::remove_all("mail");
    ASSERT_EQ(0, mkdir("mail", 0755));
  }
}

TEST_F(NetmailPosterTest, MissingDirectoryIsReported) {
  NetmailPoster poster("no-such-dir");
  EXPECT_EQ(ENOENT, poster.open());
}

}  // namespace
