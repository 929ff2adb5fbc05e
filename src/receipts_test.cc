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
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ReceiptFileNameTest, FollowsTheNodeNumber) {
  static const struct {
    std::string node;
    const char* expected;
  } kCases[] = {
      // A one-digit zone and a three-digit net: net and node run together.
      {"1:249/108", "249108.txt"},
      {"1:249/108.7", "249108.7.txt"},
      {"9:000/0", "0000.txt"},
      // Any other address: net, "-", node, so that no two share a name.
      {"2:2432/1", "2432-1.txt"},
      {"2:2433/1", "2433-1.txt"},
      {"2:50/10", "50-10.txt"},
      {"2:2/2", "2-2.txt"},
      {"2:2/20", "2-20.txt"},
      {"21:1/100", "1-100.txt"},
      {"2:5020/1234.5", "5020-1234.5.txt"},
      {"1:0249/108", "0249-108.txt"},
      // Any other text: positions 0, 1 and 5 left out.
      {"2:5020\\1234", "502_1234.txt"},
      {"1:249\\108", "249108.txt"},  // the "\" at position 5 is dropped
      {"1:2/3/4/5", "2_34_5.txt"},
      {"1:249/108.", "249108..txt"},
      {"1:249/108.7.1", "249108.7.1.txt"},
      {"1:249/108.5@fidonet", "249108.5@fidonet.txt"},
      {" 1:249/108", "_24_108.txt"},
      {"1:249/", "249.txt"},
      {":249/108", "49_08.txt"},
      {"\xef\xbc\x91:249/108", "\x91_29_108.txt"},  // a fullwidth digit
      {"XXbilXl1", "bill1.txt"},
      {"../../etc/passwd", "_..etc_passwd.txt"},
      {"..", ".txt"},
      {std::string("1:249/1\0z", 9), "2491_z.txt"},
      {std::string("\0\0\0\0\0\0", 6), "___.txt"},
      // Short node numbers: the missing positions are simply not there.
      {"", ".txt"},
      {"1", ".txt"},
      {"12", ".txt"},
      {"123", "3.txt"},
      {"12345", "345.txt"},
      {"123456", "345.txt"},
      {"1234567", "3457.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("node \"" + c.node + "\"");
    std::string name = receipt_file_name(c.node);
    EXPECT_EQ(std::string(c.expected), name);
    // The name never leaves the working directory.
    EXPECT_EQ(std::string::npos, name.find('/'));
  }
}

// Names that Windows cannot hold are adjusted on every platform alike.
TEST(ReceiptFileNameTest, NamesEveryPlatformCanHold) {
  static const struct {
    const char* node;
    const char* expected;
  } kCases[] = {
      {"1:249/108", "249108.txt"},
      {"1:2:3/4", "2_34.txt"},
      {"XXCONX", "CON_.txt"},
      {"XXlpt/1", "lpt1_.txt"},
      {"1:a<b>c|d?e*f\"g",
       "a_bc_d_e_f_g.txt"},  // the ">" at position 5 is dropped
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.expected, receipt_file_name(c.node));
  }
}

TEST(PortableFileNameTest, AdjustsWhatWindowsCannotHold) {
  static const struct {
    std::string name;
    const char* expected;
  } kCases[] = {
      {"249108.txt", "249108.txt"},
      {"a<b>c:d\"e|f?g*h/i\\j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
      {"tab\there\x1f\x01.txt", "tab_here__.txt"},
      {std::string("nul\0.txt", 8), "nul_.txt"},
      // Not forbidden: DEL, bytes above 127, dots and spaces inside.
      {"\x7f\xC3\xB6 a.b .txt", "\x7f\xC3\xB6 a.b .txt"},
      // Device names, in any case, before the first dot, also without one
      // and with spaces after them.
      {"CON.txt", "CON_.txt"},
      {"con.txt", "con_.txt"},
      {"Nul.tar.txt", "Nul_.tar.txt"},
      {"aux", "aux_"},
      {"PRN  .txt", "PRN  _.txt"},
      {"COM0.txt", "COM0_.txt"},
      {"com1.txt", "com1_.txt"},
      {"LPT9.txt", "LPT9_.txt"},
      {"COM\xC2\xB9.txt", "COM\xC2\xB9_.txt"},
      {"lpt\xC2\xB3.txt", "lpt\xC2\xB3_.txt"},
      // Names that only look like devices.
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10.txt", "COM10.txt"},
      {"COM.txt", "COM.txt"},
      {"LPT\xC2\xB4.txt", "LPT\xC2\xB4.txt"},
      {"xNUL.txt", "xNUL.txt"},
      {".CON.txt", ".CON.txt"},
      {" CON.txt", " CON.txt"},
      // Dots and spaces at the end.
      {"name.", "name_"},
      {"name. .", "name___"},
      {"..", "__"},
      {"CON.", "CON_"},
      {"CON ", "CON_"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    std::string name = portable_file_name(c.name);
    EXPECT_EQ(c.expected, name);
    // Adjusting once is enough.
    EXPECT_EQ(name, portable_file_name(name));
  }
}

TEST(RenderReceiptTest, MarkersReplacedOtherLinesCopied) {
  const node_record r =
      make_record("1:249/108", "John Smith", "2024-01-31", "20", "The Board");
  static const struct {
    std::vector<std::string> lines;
    std::string expected;
  } kCases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"Dear sysop,", "%sysopname", "Thanks"},
       "Dear sysop,\r\nJohn Smith\r\nThanks\r\n"},
      {{"%date", "%address", "%bbsname", "%sysopname"},
       "2024-03-15\r\n1:249/108\r\nThe Board\r\nJohn Smith\r\n"},
      // Markers stand alone on their line, case-sensitive.
      {{" %date", "%date ", "\t%date", "%DATE", "%Date", "%dates", "date", "%",
        "x%address", "%date\r"},
       " %date\r\n%date \r\n\t%date\r\n%DATE\r\n%Date\r\n%dates\r\ndate\r\n"
       "%\r\nx%address\r\n%date\r\r\n"},
      {{"%tableline"},
       crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n"},
      {{"Your balance:", "%tableline", "%tableline"},
       "Your balance:\r\n" + crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n" +
           crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    EXPECT_EQ(c.expected, render_receipt(c.lines, r, "2024-03-15"));
  }
}

class GenerateReceiptsTest : public TempDirTest {
 protected:
  // Runs G and returns what it wrote to stderr.
  std::string generate(std::string_view current_date = "2024-03-15") {
    ::testing::internal::CaptureStderr();
    generate_receipts(current_date);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(GenerateReceiptsTest, OneReceiptPerRecord) {
  write_file(kDatabaseFile, fixture_database());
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
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile, "249108.txt",
                                   "5020-1234.txt", "123456.78.txt"}),
            directory_listing());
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

TEST_F(GenerateReceiptsTest, EmptyOrMissingDatabaseWritesNothing) {
  write_file(kTemplateFile, "%sysopname\r\n");
  EXPECT_EQ("", generate());
  EXPECT_EQ((std::set<std::string>{kTemplateFile}), directory_listing());
  write_file(kDatabaseFile, "");
  EXPECT_EQ("", generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile}),
            directory_listing());
}

TEST_F(GenerateReceiptsTest, MissingTemplateCreatesNoReceipt) {
  write_file(kDatabaseFile, fixture_database());
  EXPECT_EQ(std::string("vexlor: bill1.txt: ") + strerror(ENOENT) + "\n",
            generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile}), directory_listing());
}

TEST_F(GenerateReceiptsTest, UnreadableTemplateCreatesNoReceipt) {
  write_file(kDatabaseFile, fixture_database());
  ASSERT_EQ(0, mkdir(kTemplateFile, 0755));
  EXPECT_EQ(std::string("vexlor: bill1.txt: ") + strerror(EISDIR) + "\n",
            generate());
  EXPECT_EQ((std::set<std::string>{kDatabaseFile, kTemplateFile}),
            directory_listing());
}

TEST_F(GenerateReceiptsTest, ReceiptThatCannotBeCreatedIsSkipped) {
  write_file(kDatabaseFile, fixture_database());
  write_file(kTemplateFile, "%sysopname\r\n");
  ASSERT_EQ(0, mkdir("249108.txt", 0755));
  EXPECT_EQ(std::string("vexlor: 249108.txt: ") + strerror(EISDIR) + "\n",
            generate());
  EXPECT_EQ("J\xc3\xbcrgen M\xc3\xbcller\r\n", read_file("5020-1234.txt"));
  EXPECT_EQ("Ann\r\n", read_file("123456.78.txt"));
}

}  // namespace
