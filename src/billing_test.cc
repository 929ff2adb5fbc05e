#include "billing.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The header and the rule: 79 hyphens.
const std::string kHeader =
    "Node #        Sysop Name             Date Paid     Bal. \n" +
    std::string(79, '-') + "\n";

// The header over a node column |extra| columns wider than ten.
std::string wider_header(size_t extra) {
  return std::string(kHeader).insert(11, extra, ' ');
}

node_record make_record(std::string node, std::string sysop, std::string date,
                        std::string amount, std::string bbs = "") {
  node_record r;
  r.node_number = std::move(node);
  r.bbs_name = std::move(bbs);
  r.sysop_name = std::move(sysop);
  r.phone_number = "1-555-0100";
  r.street = "1 Main St";
  r.city = "Toronto";
  r.province = "ON";
  r.postal_code = "M5V 1A1";
  r.country = "Canada";
  r.date_paid = std::move(date);
  r.amount_paid = std::move(amount);
  return r;
}

// The record as stored in the database: eleven lines, each ending in |eol|.
std::string stored(const node_record& r, const char* eol = "\r\n") {
  std::string text;
  for (const std::string* field :
       {&r.node_number, &r.bbs_name, &r.sysop_name, &r.phone_number, &r.street,
        &r.city, &r.province, &r.postal_code, &r.country, &r.date_paid,
        &r.amount_paid}) {
    text += *field + eol;
  }
  return text;
}

std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Everything print_table writes, lines ending in |eol|.
std::string table_text(std::string_view eol, std::string_view current_date) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print_table(out, eol, current_date);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The names of the files in the working directory.
std::set<std::string> directory_listing() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(MonthsPaidAheadTest, YearAndMonthOnly) {
  static const struct {
    const char* current;
    const char* paid;
    int expected;
  } kCases[] = {
      {"2024-03-15", "2024-01-31", -2},
      {"2024-03-01", "2024-03-31", 0},
      {"2024-03-31", "2024-03-01", 0},
      {"2025-01-05", "2024-12-20", -1},
      {"2024-12-20", "2025-01-05", 1},
      {"2024-01-10", "2024-04-10", 3},
      {"0000-00-00", "0000-00-00", 0},
      {"9999-12-31", "0000-01-01", -(9999 * 12 + 11)},
      // Only characters 0 to 3 and 5 to 6 are read.
      {"2024/03/15", "2024/01/31", -2},
      {"2024/03/15", "2024-01-31", -2},
      {"2024.03.15", "2024x01y31", -2},
      {"2024-03-15", "2024-03-15 and more", 0},
      {"2024-3-15", "2024-1-31", -2},  // reads "-1" and "-3"
      {"2024-0315", "2024-03-15", 0},  // the month is two characters
      {"2024-12-15", "2024-1234", 0},
      {" 999-03-15", "2024-03-15", (2024 - 999) * 12},
      {"abcd-ef-gh", "2024-03-15", 2024 * 12 + 3},
      // Short texts: the missing characters are simply absent.
      {"2024-03-15", "", -(2024 * 12 + 3)},
      {"", "", 0},
      {"2024-03", "2024-01", -2},
      {"2024-03-15", "2024-1", -2},
      {"2024-03-15", "2024-", -3},
      {"2024-03-15", "2024", -3},
      {"2024-03-15", "202", (202 - 2024) * 12 - 3},
      {"2024-03-15", "2", (2 - 2024) * 12 - 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("current \"") + c.current + "\" paid \"" + c.paid +
                 "\"");
    EXPECT_EQ(c.expected, months_paid_ahead(c.current, c.paid));
  }
}

TEST(BalanceTest, FeesAndAmount) {
  // 2^-51 + 2^-64 written out exactly.
  const char kTiny[] =
      "0.0000000000000004441434199586868913911530398763716220855712890625";
  static const struct {
    const char* current;
    const char* paid;
    const char* amount;
    double expected;
  } kCases[] = {
      {"2024-03-15", "2024-01-31", "20", 10.0},
      {"2024-03-31", "2024-03-01", "12.34", 12.34},
      {"2024-01-10", "2024-04-10", "0", 15.0},
      {"2024-03-15", "2023-12-10", "15", 0.0},
      {"2024-03-15", "2024-03-01", "-12.5", -12.5},
      {"2024-03-15", "2024-01-31", "", -10.0},
      {"2024-03-15", "", "", -5.0 * (2024 * 12 + 3)},
      {"2024-03-15", "2024-03-15", "abc", 0.0},
      {"2024-03-15", "2024-03-15", " 7.5 dollars", 7.5},
      {"2024/03/15", "2024/01/31", "20", 10.0},
      // Zero fees plus -0 is +0: the sum is always taken.
      {"2024-03-15", "2024-03-15", "-0", 0.0},
      {"2024-03-15", "2024-03-15", "nan", kNan},
      {"2024-03-15", "2024-01-15", "inf", kInf},
      {"2024-03-15", "2024-03-15", "-1e400", -kInf},
      // The sum is rounded to 64 bits first, landing on a tie that then
      // goes to even; adding in double would give 0x1.4000000000001p+2
      // and -0x1.3ffffffffffffp+2.
      {"2024-01-01", "2024-02-01", kTiny, 5.0},
      {"2024-02-01", "2024-01-01", kTiny, -5.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("current \"") + c.current + "\" paid \"" + c.paid +
                 "\" amount \"" + c.amount + "\"");
    node_record r = make_record("1:1/1", "Sysop", c.paid, c.amount);
    EXPECT_TRUE(SameDouble(c.expected, balance(r, c.current)));
  }
}

TEST(TableTest, Header) {
  EXPECT_EQ(kHeader, table_header("\n"));
  EXPECT_EQ(crlf(kHeader), table_header("\r\n"));
  // "Bal." starts at column 51, above the balance.
  EXPECT_EQ(51u, kHeader.find("Bal."));
}

TEST(TableTest, Rows) {
  static const struct {
    node_record record;
    const char* expected;
  } kCases[] = {
      {make_record("1:249/108", "John Smith", "2023-12-10", "15"),
       "1:249/108     John Smith             2023-12-10  $  0.00\n"},
      // A 12-character node number: 10 characters and one space.
      {make_record("2:5020/12345", "Ann", "2024-03-01", "-12.5"),
       "2:5020/123    Ann                    2024-03-01  $-12.50\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "1234.5"),
       "1:1/1         Bob                    2024-03-15  $1234.50\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "2.675"),
       "1:1/1         Bob                    2024-03-15  $  2.68\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "0.125"),
       "1:1/1         Bob                    2024-03-15  $  0.13\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "1.005"),
       "1:1/1         Bob                    2024-03-15  $  1.01\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "-0.004"),
       "1:1/1         Bob                    2024-03-15  $ -0.00\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "nan"),
       "1:1/1         Bob                    2024-03-15  $   nan\n"},
      {make_record("1:1/1", "Bob", "2024-03-15", "-inf"),
       "1:1/1         Bob                    2024-03-15  $-infinity\n"},
      // Fields longer than their columns are cut.
      {make_record("1:2/3", "abcdefghijklmnopqrstuvwxyz", "2024-01-31T10:00",
                   "20"),
       "1:2/3         abcdefghijklmnopqrs    2024-01-31  $ 10.00\n"},
      {make_record("", "", "", ""),
       "                                                 $-121455.00\n"},
      // UTF-8 names are padded and cut by the columns they take on screen.
      {make_record("2:5020/1234", "J\xc3\xbcrgen M\xc3\xbcller", "2024-03-15",
                   "2.675"),
       "2:5020/123    J\xc3\xbcrgen M\xc3\xbcller          2024-03-15  $  "
       "2.68\n"},
      {make_record(
           "1:2/3",
           "\xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82towski-W\xc4\x85sowicz",
           "2024-03-15", "0"),
       "1:2/3         \xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82towski-W\xc4\x85 "
       "   2024-03-15  $  0.00\n"},
      {make_record("1:2/3", "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e",
                   "2024-03-15", "0"),
       "1:2/3         \xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e"
       "               2024-03-15  $  0.00\n"},
      // Decomposed accents take no column.
      {make_record("1:2/3",
                   "Jose\xcc\x81 Nun\xcc\x83"
                   "ez",
                   "2024-03-15", "0"),
       "1:2/3         Jose\xcc\x81 Nun\xcc\x83"
       "ez             2024-03-15  $  0.00\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record.node_number + " / " + c.record.sysop_name + " / " +
                 c.record.amount_paid);
    EXPECT_EQ(c.expected, table_row(c.record, "2024-03-15", "\n"));
    EXPECT_EQ(crlf(c.expected), table_row(c.record, "2024-03-15", "\r\n"));
  }
}

// |text| |count| times over.
std::string repeated(std::string_view text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// The node column grows to the longest node number, counted in terminal
// columns as the table counts them; no other field widens it.
TEST(TableTest, NodeColumnWidth) {
  auto record = [](std::string node) {
    return stored(make_record(std::move(node), std::string(40, 's'),
                              std::string(30, 'd'), std::string(30, '9'),
                              std::string(60, 'b')));
  };
  static const struct {
    const char* name;
    std::string database;
    size_t width;
  } kCases[] = {
      {"empty", "", 10},
      {"all fit", record("1:1/1") + record("1:249/108") + record(""), 10},
      {"ten characters", record("1:249/1080"), 10},
      {"a four-digit net", record("1:1/1") + record("2:5020/1234"), 11},
      {"a point in the middle",
       record("2:5020/1042") + record("2:5020/1042.1") + record("1:1/1"), 13},
      {"the last record cut short", record("1:1/1") + "2:5020/1042.12\r\nBBS",
       14},
      {"wide characters, fewer columns than bytes",
       record("\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e"), 10},
      {"six wide characters",
       record("\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e\xe5\xb1\xb1"
              "\xe7\x94\xb0"),
       12},
      {"accents that take no column", record(repeated("e\xcc\x81", 11)), 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(c.database.data(), 1, c.database.size(), file);
    rewind(file);
    LineReader in(file);
    EXPECT_EQ(c.width, node_column_width(in));
    fclose(file);
  }
}

TEST(TableTest, WiderNodeColumnMovesTheRestAlong) {
  EXPECT_EQ(wider_header(3), table_header("\n", 13));
  EXPECT_EQ(crlf(wider_header(3)), table_header("\r\n", 13));
  EXPECT_EQ("2:5020/1042.1    Ann                    2024-03-01  $ 20.00\n",
            table_row(make_record("2:5020/1042.1", "Ann", "2024-03-01", "20"),
                      "2024-03-15", "\n", 13));
  EXPECT_EQ("2:5020/1042      Ann                    2024-03-01  $ 20.00\n",
            table_row(make_record("2:5020/1042", "Ann", "2024-03-01", "20"),
                      "2024-03-15", "\n", 13));
}

class PrintTableTest : public TempDirTest {};

// The longest node number, 1:123/456.78, makes the node column 12 wide.
const std::string kFixtureHeader = wider_header(2);
const char kFixtureRows[] =
    "1:249/108       John Smith             2023-12-10  $  0.00\n"
    "2:5020/1234     J\xc3\xbcrgen M\xc3\xbcller          2024-03-01  "
    "$-12.50\n"
    "1:123/456.78    Ann                    2024/03/15  $1234.50\n";

std::string fixture_database(const char* eol = "\r\n") {
  return stored(make_record("1:249/108", "John Smith", "2023-12-10", "15",
                            "The Board"),
                eol) +
         stored(make_record("2:5020/1234", "J\xc3\xbcrgen M\xc3\xbcller",
                            "2024-03-01", "-12.5", "Ostbox"),
                eol) +
         stored(make_record("1:123/456.78", "Ann", "2024/03/15", "1234.5",
                            "Annex"),
                eol);
}

TEST_F(PrintTableTest, MissingOrEmptyDatabase) {
  EXPECT_EQ(kHeader, table_text("\n", "2024-03-15"));
  write_file(kDatabaseFile, "");
  EXPECT_EQ(kHeader, table_text("\n", "2024-03-15"));
}

TEST_F(PrintTableTest, FixtureDatabase) {
  write_file(kDatabaseFile, fixture_database());
  EXPECT_EQ(kFixtureHeader + kFixtureRows, table_text("\n", "2024-03-15"));
  EXPECT_EQ(crlf(kFixtureHeader + kFixtureRows),
            table_text("\r\n", "2024-03-15"));
  // Bare LF line ends in the database read the same.
  write_file(kDatabaseFile, fixture_database("\n"));
  EXPECT_EQ(kFixtureHeader + kFixtureRows, table_text("\n", "2024-03-15"));
}

TEST_F(PrintTableTest, ToFileTwiceGivesOneCopy) {
  write_file(kDatabaseFile, fixture_database());
  write_file(kTableFile, std::string(10000, 'x'));  // emptied first
  const std::string expected = crlf(kFixtureHeader + kFixtureRows);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    print_table_to_file("2024-03-15");
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(expected, read_file(kTableFile));
  }
}

TEST_F(PrintTableTest, ToFileWithoutDatabase) {
  print_table_to_file("2024-03-15");
  EXPECT_EQ(crlf(kHeader), read_file(kTableFile));
}

TEST_F(PrintTableTest, UnwritableTableIsReported) {
  write_file(kDatabaseFile, fixture_database());
  ASSERT_EQ(0, mkdir(kTableFile, 0755));
  ::testing::internal::CaptureStderr();
  print_table_to_file("2024-03-15");
  EXPECT_EQ(std::string("vexlor: table: ") + strerror(EISDIR) + "\n",
            ::testing::internal::GetCapturedStderr());
  struct stat st;
  ASSERT_EQ(0, stat(kTableFile, &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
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

TEST(ChangeDateTest, ReadsOneWord) {
  static const struct {
    const char* name;
    std::string input;
    const char* expected_date;
    const char* next_line;  // after the rest of the line is discarded
  } kCases[] = {
      {"slashes", "2025/06/01\nnext\n", "2025/06/01", "next"},
      {"empty lines skipped", "\n\n   \t\n  2025-01-01\nnext\n", "2025-01-01",
       "next"},
      {"rest of the line", "2025-01-01 rest of line\nnext\n", "2025-01-01",
       "next"},
      {"other white space", "\v\f\r2025-02-02\r\nnext\n", "2025-02-02", "next"},
      {"long word kept whole", "2025-01-01T12:00:00+02:00\n",
       "2025-01-01T12:00:00+02:00", nullptr},
      {"not validated", "tomorrow!\n", "tomorrow!", nullptr},
      {"utf-8", "M\xc3\xa4rz\n", "M\xc3\xa4rz", nullptr},
      {"no line end", "2025-02-02", "2025-02-02", nullptr},
      // The end of input leaves the date as it was.
      {"end of input", "", "2024-03-15", nullptr},
      {"only white space", "\n  \n\t\n", "2024-03-15", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake(c.input);
    std::string date = "2024-03-15";
    change_date(fake.console(), &date);
    EXPECT_EQ(c.expected_date, date);
    EXPECT_EQ(
        "\nThe computer things the date is 2024-03-15.\n"
        "\nPlease enter the current date: ",
        fake.output());
    fake.console().discard();
    std::string line;
    if (c.next_line != nullptr) {
      EXPECT_TRUE(read_field_line(fake.console(), &line));
      EXPECT_EQ(c.next_line, line);
    } else {
      EXPECT_FALSE(read_field_line(fake.console(), &line));
    }
  }
}

TEST(ChangeDateTest, PromptShowsTheCurrentWordWhole) {
  FakeConsole fake("2025/06/01\n");
  std::string date = "2024-03-15T10:11:12-long";
  change_date(fake.console(), &date);
  EXPECT_EQ(
      "\nThe computer things the date is 2024-03-15T10:11:12-long.\n"
      "\nPlease enter the current date: ",
      fake.output());
  // A date with slashes bills by its year and month.
  EXPECT_EQ(
      "1:249/108     John Smith             2025-04-30  $ 10.00\n",
      table_row(make_record("1:249/108", "John Smith", "2025-04-30", "20"),
                date, "\n"));
}

}  // namespace
