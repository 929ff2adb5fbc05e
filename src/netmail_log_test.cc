/*
 * Tests the log's line format and parser, then NetmailLog against real files in a temporary
 * directory. Each case opens the log, reads or records entries, closes it and compares the file's
 * bytes. Covered are a fresh log, a torn last line, a DOS end mark and a path that is no plain
 * file.
 */
#include "netmail_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Turns node text into the key that read_sent() stores, so expected vectors compare with its
// output.
uint64_t key(const char* node) {
  FidoAddress address;
  EXPECT_TRUE(parse_node_number(node, &address)) << node;
  return address_key(address);
}

TEST(NetmailLogLine, WholeEntriesOnly) {
  EXPECT_EQ(netmail_log_line("2026-03-05", {2, 5020, 1042, 7}, 17,
                             "1:249/100 0badcafe"),
            "2026-03-05 2:5020/1042.7 17 1:249/100 0badcafe");
  static const struct {
    const char* line;
    bool entry;
  } kCases[] = {
      {"2026-03-05 2:5020/1042.7 17 1:249/100 0badcafe", true},
      {"2026-03-05 2:5020/1042.7 17 1:249/100 0BADCAFE", true},
      // A power cut's cut, anywhere.
      {"2026-03-05 2:5020/1042.7 17 1:249/100 0badcaf", false},
      {"2026-03-05 2:5020/1042.7 17 1:249/100 ", false},
      {"2026-03-05 2:5020/1042.7 17 1:249/100", false},
      {"2026-03-05 2:5020/1042.7 17", false},
      {"2026-03-05 2:5020/10", false},
      {"2026-03", false},
      {"", false},
      // Anything else.
      {"2026-03-05 2:5020/1042.7 17 1:249/100 0badcafe x", false},
      {"2026-03-05  2:5020/1042.7 17 1:249/100 0badcafe", false},
      {"2026-3-5 2:5020/1042.7 17 1:249/100 0badcafe", false},
      {"2026-03-05 2:5020 17 1:249/100 0badcafe", false},
      {"2026-03-05 2:5020/1 x 1:249/100 0badcafe", false},
      {"2026-03-05 2:5020/1 17 nobody 0badcafe", false},
      {"2026-03-05 2:5020/1 17 1:249/100 0badcafg", false},
  };
  std::string_view date;
  FidoAddress to;
  // With no space, take_word() takes all forty NULs as the date, which is not ten characters, so
  // the line is no entry.
  EXPECT_FALSE(parse_netmail_log_line(std::string(40, '\0'), &date, &to));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_netmail_log_line(c.line, &date, &to), c.entry);
    if (c.entry) {
      EXPECT_EQ(date, "2026-03-05");
      EXPECT_EQ(to, (FidoAddress{2, 5020, 1042, 7}));
    }
  }
}

class NetmailLogTest : public TempDirTest {};

TEST_F(NetmailLogTest, RecordsAndReadsTheNodesOfADate) {
  NetmailLog log;
  // The log does not exist yet, and only open_to_post() creates it.
  EXPECT_EQ(log.open_to_read("netmail.log"), ENOENT);
  ASSERT_EQ(log.open_to_post("netmail.log"), 0);
  std::vector<uint64_t> sent;
  // A log just created has size 0, so nothing is read.
  EXPECT_EQ(log.read_sent("2026-03-05", &sent), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(log.record("2026-03-05", {2, 5020, 189, 0}, 2, "1:1/1 00000001"),
            0);
  EXPECT_EQ(log.record("2026-02-05", {2, 5020, 190, 0}, 3, "1:1/1 00000002"),
            0);
  EXPECT_EQ(log.record("2026-03-05", {1, 249, 108, 0}, 4, "1:1/1 00000003"), 0);
  log.close();
  EXPECT_EQ(read_file("netmail.log"),
            "2026-03-05 2:5020/189 2 1:1/1 00000001\r\n"
            "2026-02-05 2:5020/190 3 1:1/1 00000002\r\n"
            "2026-03-05 1:249/108 4 1:1/1 00000003\r\n");
  ASSERT_EQ(log.open_to_read("netmail.log"), 0);
  EXPECT_EQ(log.read_sent("2026-03-05", &sent), 0);
  // The 2026-02-05 line is skipped for its date; the two others come back sorted by key, each
  // once.
  EXPECT_EQ(sent, (std::vector<uint64_t>{key("1:249/108"), key("2:5020/189")}));
}

// A last line a power cut left without its end is ended before the next
// entry, which then stands on a line of its own.
TEST_F(NetmailLogTest, ATornLastLineIsEndedFirst) {
  // The serial has four of its eight digits, so this line names no node.
  write_file("netmail.log", "2026-03-05 2:5020/189 2 1:1/1 0000");
  NetmailLog log;
  ASSERT_EQ(log.open_to_post("netmail.log"), 0);
  std::vector<uint64_t> sent;
  EXPECT_EQ(log.read_sent("2026-03-05", &sent), 0);
  EXPECT_TRUE(sent.empty());
  // record() reads the last byte, '0', not '\n', so it writes CR LF before the new line. The next
  // record() skips the check, as checked_end_ is now set.
  EXPECT_EQ(log.record("2026-03-05", {2, 5020, 190, 0}, 3, "1:1/1 00000002"),
            0);
  EXPECT_EQ(log.record("2026-03-05", {2, 5020, 191, 0}, 4, "1:1/1 00000003"),
            0);
  log.close();
  EXPECT_EQ(read_file("netmail.log"),
            "2026-03-05 2:5020/189 2 1:1/1 0000\r\n"
            "2026-03-05 2:5020/190 3 1:1/1 00000002\r\n"
            "2026-03-05 2:5020/191 4 1:1/1 00000003\r\n");
}

// A log that a DOS editor saved with an end mark: its last entry counts,
// and the next one goes over the mark, not after it.
TEST_F(NetmailLogTest, AnEndMarkIsNoPartOfTheLastEntry) {
  // The size leaves out the 0x1a. With "\r\n\x1a" the last byte is '\n' and the new line
  // overwrites the mark. With "\x1a" the last byte is '1', so CR LF comes first. Both end up as
  // the same file.
  for (const char* end : {"\r\n\x1a", "\x1a"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    write_file("netmail.log",
               "2026-03-05 2:5020/189 2 1:1/1 00000001" + std::string(end));
    NetmailLog log;
    ASSERT_EQ(log.open_to_post("netmail.log"), 0);
    std::vector<uint64_t> sent;
    EXPECT_EQ(log.read_sent("2026-03-05", &sent), 0);
    EXPECT_EQ(sent, std::vector<uint64_t>{key("2:5020/189")});
    EXPECT_EQ(log.record("2026-03-05", {2, 5020, 190, 0}, 3, "1:1/1 00000002"),
              0);
    log.close();
    EXPECT_EQ(read_file("netmail.log"),
              "2026-03-05 2:5020/189 2 1:1/1 00000001\r\n"
              "2026-03-05 2:5020/190 3 1:1/1 00000002\r\n");
  }
}

TEST_F(NetmailLogTest, NoPlainFileIsRefused) {
  ASSERT_EQ(mkdir("netmail.log", 0755), 0);
  NetmailLog log;
  EXPECT_EQ(log.open_to_read("netmail.log"), EISDIR);
  // open_to_post() creates the file only on ENOENT, so EISDIR comes straight back.
  EXPECT_EQ(log.open_to_post("netmail.log"), EISDIR);
}

}  // namespace
