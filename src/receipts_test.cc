/*
 * Runs command G end to end in a temporary directory. Each test writes a database and bill1.txt,
 * calls generate_receipts with empty settings so no netmail is posted, and then checks stderr, the
 * receipt texts and the directory listing. The captured stderr is not a terminal, so a run without
 * failures prints nothing, not even the closing count.
 */
#include "receipts.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "billing_test_util.h"
#include "files.h"
#include "test_util.h"

namespace {

// The names of the files in the working directory.
std::set<std::string> directory_listing() {
  std::set<std::string> names;
  // The listing holds only names, one level deep, and the set makes the comparison independent of
  // directory order.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class GenerateReceiptsTest : public TempDirTest {
 protected:
  // Runs G and returns what it wrote to stderr.
  std::string generate(std::string_view current_date = "2024-03-15") {
    ::testing::internal::CaptureStderr();
    generate_receipts(current_date, Settings{});
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(GenerateReceiptsTest, OneReceiptPerRecord) {
  write_file(kDatabaseFile, fixture_database());
  // Lines with a leading space stay text, and the last line has no line end, yet every output line
  // gets CRLF.
  write_file(kTemplateFile,
             "Receipt for %address\r\n"
             "%date\r\n"
             "%address\r\n"
             "%bbsname\r\n"
             " %sysopname\r\n"
             "%sysopname\r\n"
             "\r\n"
             "%tableline\r\n"
             "Thanks");  // no line end
  EXPECT_EQ("", generate());
  // No temporary file is left behind: only the two inputs and the three receipts remain.
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile, "249108.txt",
                                   "5020-1234.txt", "123456.78.txt"}),
            directory_listing());
  // The first line keeps "%address" because a marker must fill its whole line. The rows use the
  // node column width measured from this database.
  EXPECT_EQ(
      "Receipt for %address\r\n"
      "2024-03-15\r\n"
      "1:249/108\r\n"
      "The Board\r\n"
      " %sysopname\r\n"
      "John Smith\r\n"
      "\r\n" +
          crlf(kFixtureHeader) +
          "1:249/108       John Smith             2023-12-10  $  0.00\r\n"
          "Thanks\r\n",
      read_file("249108.txt"));
  EXPECT_EQ(
      "Receipt for %address\r\n"
      "2024-03-15\r\n"
      "2:5020/1234\r\n"
      "Ostbox\r\n"
      " %sysopname\r\n"
      "J\xc3\xbcrgen M\xc3\xbcller\r\n"
      "\r\n" +
          crlf(kFixtureHeader) +
          "2:5020/1234     J\xc3\xbcrgen M\xc3\xbcller          2024-03-01  "
          "$-12.50\r\n"
          "Thanks\r\n",
      read_file("5020-1234.txt"));
}

// Each case rewrites the template and runs G again over one record, so 249108.txt is replaced
// every round. The cases show that LF and CRLF both become CRLF, a missing final line end is
// added, a lone CR is kept, and a ctrl-Z is dropped only at the very end.
TEST_F(GenerateReceiptsTest, TemplateLineEnds) {
  static const struct {
    const char* name;
    std::string template_text;
    std::string expected;
  } kCases[] = {
      {"crlf", "Dear sysop,\r\n%sysopname\r\nThanks\r\n",
       "Dear sysop,\r\nJohn Smith\r\nThanks\r\n"},
      {"bare lf", "Dear sysop,\n%sysopname\nThanks\n",
       "Dear sysop,\r\nJohn Smith\r\nThanks\r\n"},
      {"last line without line end", "Dear sysop,\r\nThanks",
       "Dear sysop,\r\nThanks\r\n"},
      {"last marker without line end", "Dear sysop,\r\n%sysopname",
       "Dear sysop,\r\nJohn Smith\r\n"},
      {"lone cr kept", "a\rb\r\n%date\r\r\n", "a\rb\r\n%date\r\r\n"},
      {"ctrl-z at the end", "Thanks\r\n\x1a", "Thanks\r\n"},
      {"ctrl-z inside", "a\x1az\r\n", "a\x1az\r\n"},
      {"empty", "", ""},
      {"empty lines", "\r\n\n\r\n", "\r\n\r\n\r\n"},
  };
  write_file(kDatabaseFile,
             stored(make_record("1:249/108", "John Smith", "2024-03-01", "5")));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file(kTemplateFile, c.template_text);
    EXPECT_EQ("", generate());
    ASSERT_TRUE(file_exists("249108.txt"));
    EXPECT_EQ(c.expected, read_file("249108.txt"));
  }
}

TEST_F(GenerateReceiptsTest, ClashingNameGetsASuffixAndANotice) {
  // The node numbers differ only at positions 0, 1 and 5.
  write_file(kDatabaseFile,
             stored(make_record("1:249/108", "First", "2024-03-01", "5")) +
                 stored(make_record("2.249-108", "Second", "2024-03-01", "5")));
  write_file(kTemplateFile, "%address\r\n%sysopname\r\n");
  // A file already on disk does not count as taken. The first node still replaces 249108.txt
  // whole, leaving none of its 5000 bytes. Only the second node of this run, which maps to the
  // same name, gets the -2 suffix and a notice.
  write_file("249108.txt", std::string(5000, 'x'));  // an old, longer one
  EXPECT_EQ(
      "vexlor: node 2.249-108: receipt written to 249108-2.txt, as "
      "249108.txt is taken\n",
      generate());
  EXPECT_EQ("1:249/108\r\nFirst\r\n", read_file("249108.txt"));
  EXPECT_EQ("2.249-108\r\nSecond\r\n", read_file("249108-2.txt"));
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile, "249108.txt",
                                   "249108-2.txt"}),
            directory_listing());
}

// With no database, or an empty one, G makes no receipt and says nothing.
TEST_F(GenerateReceiptsTest, EmptyOrMissingDatabaseWritesNothing) {
  write_file(kTemplateFile, "%sysopname\r\n");
  EXPECT_EQ("", generate());
  EXPECT_EQ((std::set<std::string>{kTemplateFile}), directory_listing());
  write_file(kDatabaseFile, "");
  EXPECT_EQ("", generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile}),
            directory_listing());
}

// The template is read before the database is opened, so a template failure stops G before any
// receipt is made.
TEST_F(GenerateReceiptsTest, MissingTemplateCreatesNoReceipt) {
  write_file(kDatabaseFile, fixture_database());
  EXPECT_EQ(std::string("vexlor: bill1.txt: ") + strerror(ENOENT) + "\n",
            generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile}), directory_listing());
}

TEST_F(GenerateReceiptsTest, UnreadableTemplateCreatesNoReceipt) {
  write_file(kDatabaseFile, fixture_database());
  // A directory in place of bill1.txt makes the read fail with EISDIR.
  ASSERT_EQ(0, mkdir(kTemplateFile, 0755));
  EXPECT_EQ(std::string("vexlor: bill1.txt: ") + strerror(EISDIR) + "\n",
            generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile}),
            directory_listing());
}

TEST_F(GenerateReceiptsTest, ReceiptThatCannotBeCreatedIsSkipped) {
  write_file(kDatabaseFile, fixture_database());
  write_file(kTemplateFile, "%sysopname\r\n");
  // A directory at one receipt's name fails that receipt only. EISDIR is not among the failures
  // that stop G, so the other two receipts are still written.
  ASSERT_EQ(0, mkdir("249108.txt", 0755));
  EXPECT_EQ(std::string("vexlor: 249108.txt: ") + strerror(EISDIR) + "\n",
            generate());
  EXPECT_EQ("J\xc3\xbcrgen M\xc3\xbcller\r\n", read_file("5020-1234.txt"));
  EXPECT_EQ("Ann\r\n", read_file("123456.78.txt"));
}

}  // namespace
