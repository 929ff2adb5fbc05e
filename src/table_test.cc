/*
 * Checks the table's text: the header, single rows, how wide the node column grows, and the whole
 * table as print_table and print_table_to_file write it. Header and row cases are each compared
 * twice, against the expected LF text and against crlf() of it, so the line end is the only thing
 * that varies. The PrintTableTest cases write a database with write_file and read the output back,
 * from a memory stream or from kTableFile, where the expected copy is in CR LF.
 */
#include "table.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "billing_test_util.h"
#include "files.h"
#include "test_util.h"

namespace {

// Everything print_table writes, lines ending in |eol|.
std::string table_text(std::string_view eol, std::string_view current_date) {
  // open_memstream updates buffer and size only on a flush or close, so the stream is closed
  // before they are read, and the buffer it allocated is freed here.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print_table(out, eol, current_date);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

TEST(TableTest, Header) {
  EXPECT_EQ(kHeader, table_header("\n"));
  EXPECT_EQ(crlf(kHeader), table_header("\r\n"));
  // "Bal." starts at column 51, above the balance.
  EXPECT_EQ(51u, kHeader.find("Bal."));
}

// The last column is a balance as of the date passed in, not the amount typed; the expected values
// fit $5.00 taken off for each month since the record's date. For example, 15 from 2023-12-10
// gives 15 - 3 × 5 = 0.00, and 20 from 2024-01-31 gives 10.00. The 2.675, 0.125 and 1.005 cases
// expect halves rounded up, which "%.2f" on the nearest double would not give for 2.675.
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
  // Every other field is far longer than any node number, so a width above the one expected would
  // show that some other field counted.
  auto record = [](std::string node) {
    return stored(make_record(std::move(node), std::string(40, 's'),
                              std::string(30, 'd'), std::string(30, '9'),
                              std::string(60, 'b')));
  };
  // Ten is the least width, even with no records; a longer node number sets its own width, 11 for
  // 2:5020/1234 and 13 for 2:5020/1042.1. The cut-short database ends in raw text, and its node
  // number still counts.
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
    // Rewound so the LineReader starts at the first byte, not at the end where the write left it.
    rewind(file);
    LineReader in(file);
    EXPECT_EQ(c.width, node_column_width(in));
    fclose(file);
  }
}

TEST(TableTest, WiderNodeColumnMovesTheRestAlong) {
  // A width of 13 is three more than the default 10, so every column after the node moves three to
  // the right: node and padding take 17 columns instead of 14, and a shorter node number is padded
  // out to the same place.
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

// The longest node number here, 1:123/456.78, has 12 characters, so node and padding take 16
// columns and 2:5020/1234 is not cut; dates show as stored, slashes and all.
const char kFixtureRows[] =
    "1:249/108       John Smith             2023-12-10  $  0.00\n"
    "2:5020/1234     J\xc3\xbcrgen M\xc3\xbcller          2024-03-01  "
    "$-12.50\n"
    "1:123/456.78    Ann                    2024/03/15  $1234.50\n";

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
  // The filled file shows that a run replaces what was there, and the second run shows that it
  // leaves one copy, not two.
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
  // A directory in the table file's place makes the write fail with EISDIR; one line naming the
  // program and the file is expected, and the directory is left as it was.
  ASSERT_EQ(0, mkdir(kTableFile, 0755));
  ::testing::internal::CaptureStderr();
  print_table_to_file("2024-03-15");
  EXPECT_EQ(std::string("vexlor: table: ") + strerror(EISDIR) + "\n",
            ::testing::internal::GetCapturedStderr());
  struct stat st;
  ASSERT_EQ(0, stat(kTableFile, &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
