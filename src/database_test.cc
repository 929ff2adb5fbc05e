#include "database.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "record_test_util.h"
#include "test_util.h"

namespace {

std::vector<node_record> read_all_records(const std::string& bytes) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  std::vector<node_record> records;
  {
    LineReader in(file);
    node_record record;
    while (read_record(in, &record)) records.push_back(record);
    // At the end the record is left as it was.
    node_record last = record;
    EXPECT_FALSE(read_record(in, &record));
    EXPECT_EQ(record, last);
    EXPECT_EQ(in.error(), 0);
  }
  fclose(file);
  return records;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<node_record> records;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReadCase> read_cases() {
  node_record a = sample("1:153/7");
  node_record b = sample("2:250/1");
  node_record empty_fields = a;
  empty_fields.node_number = "";
  empty_fields.phone_number = "";
  empty_fields.amount_paid = "";
  node_record spaced = make_record({" 1:153/7 ", "  Two  spaces  ", " ", "", "",
                                    "", "", "", "", "", "  10 "});
  node_record with_cr = a;
  with_cr.street = "1 Main\rSt";
  with_cr.amount_paid = "25\r";
  node_record with_mark = a;
  with_mark.bbs_name = "\x1a";

  std::string bare_lf;
  for (char c : format_record(a) + format_record(b)) {
    if (c != '\r') bare_lf += c;
  }

  node_record truncated = make_record({"1:153/7", "BBS", "Sys"});
  node_record only_node = make_record({"1:153/7"});

  return {
      {"TwoRecords", format_record(a) + format_record(b), {a, b}},
      {"EmptyFields",
       format_record(empty_fields) + format_record(b),
       {empty_fields, b}},
      {"SpacesKept", format_record(spaced), {spaced}},
      {"BareLfReadsLikeCrLf", bare_lf, {a, b}},
      {"CrInsideFieldKept", format_record(with_cr), {with_cr}},
      {"MarkAsWholeFieldKept", format_record(with_mark), {with_mark}},
      {"TrailingMarkIgnored", format_record(a) + "\x1a", {a}},
      {"EndsInsideField",
       format_record(a) + "1:153/7\r\nBBS\r\nSys",
       {a, truncated}},
      {"EndsAfterLineEnd", "1:153/7\r\nBBS\r\nSys\r\n", {truncated}},
      {"EndsAfterNodeAndMark", "1:153/7\r\n\x1a", {only_node}},
      {"EmptyLineIsRecord", "\r\n", {node_record{}}},
      {"EmptyFile", "", {}},
      {"MarkOnly", "\x1a", {}},
  };
}

class ReadRecordTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRecordTest, ReadsRecords) {
  EXPECT_EQ(read_all_records(GetParam().bytes), GetParam().records);
}

// The first pass of R, M and the table sees the same records as the
// second.
TEST_P(ReadRecordTest, NodeNumbersAreThoseOfTheRecords) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fwrite(GetParam().bytes.data(), 1, GetParam().bytes.size(), file);
  rewind(file);
  std::vector<std::string> numbers;
  LineReader in(file);
  for_each_node_number(in, [&](std::string_view number) {
    numbers.emplace_back(number);
    return true;
  });
  fclose(file);
  std::vector<std::string> expected;
  for (const node_record& record : GetParam().records) {
    expected.push_back(record.node_number);
  }
  EXPECT_EQ(numbers, expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadRecordTest,
                         ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return info.param.name; });

// Built here rather than in the table above, which every test process
// copies.
TEST(ReadRecordLongTest, LongFieldsNotCut) {
  node_record a = sample("1:153/7");
  a.bbs_name = std::string(100000, 'b');
  a.street = std::string(70000, 's');
  EXPECT_TRUE(read_all_records(format_record(a) + format_record(a)) ==
              (std::vector<node_record>{a, a}));
}

class DatabaseFileTest : public TempDirTest {};

TEST_F(DatabaseFileTest, WriteRecordAppendsElevenCrLfLines) {
  node_record a = make_record({"1:153/7", "The BBS", "Jo Sysop", "555-0100",
                               "1 Main St", "Springfield", "ON", "K1A 0B1",
                               "Canada", "2024-03-15", "25"});
  const std::string a_bytes =
      "1:153/7\r\nThe BBS\r\nJo Sysop\r\n555-0100\r\n1 Main St\r\n"
      "Springfield\r\nON\r\nK1A 0B1\r\nCanada\r\n2024-03-15\r\n25\r\n";
  node_record b =
      make_record({"2:250/1", "", "", "", "", "", "", "", "", "", ""});
  const std::string b_bytes =
      "2:250/1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

  EXPECT_EQ(write_record("db", a), 0);
  EXPECT_EQ(read_file("db"), a_bytes);
  EXPECT_EQ(write_record("db", b), 0);
  EXPECT_EQ(read_file("db"), a_bytes + b_bytes);

  // A database ending in an end-of-file mark loses the mark, then gets the
  // record.
  write_file("db", a_bytes + "\x1a");
  EXPECT_EQ(write_record("db", b), 0);
  EXPECT_EQ(read_file("db"), a_bytes + b_bytes);
}

TEST_F(DatabaseFileTest, WriteRecordReportsFailure) {
  ASSERT_EQ(mkdir("db", 0755), 0);
  EXPECT_EQ(write_record("db", sample("1:1/1")), EISDIR);
}

TEST_F(DatabaseFileTest, OpenMissingDatabaseIsSilent) {
  testing::internal::CaptureStderr();
  int64_t size;
  FILE* db = open_database(&size);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(directory_entries().empty());
}

// The database opened for reading is read as it was at the open, while
// Add appends to it: also over a byte 26 at its end, which a reader that
// went on to the file's end would meet as the new record's first byte.
TEST_F(DatabaseFileTest, OpenDatabaseReadsItAsItWasWhenOpened) {
  const node_record a = sample("1:1/1");
  for (const std::string mark : {"", "\x1a"}) {
    SCOPED_TRACE(mark.empty() ? "no mark" : "a byte 26 at the end");
    write_file(kDatabaseFile, format_record(a) + mark);
    int64_t size;
    FILE* db = open_database(&size);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(size, static_cast<int64_t>(format_record(a).size()));
    ASSERT_EQ(write_record(kDatabaseFile, sample("2:2/2")), 0);
    LineReader in(db, size);
    node_record record;
    ASSERT_TRUE(read_record(in, &record));
    EXPECT_EQ(record, a);
    EXPECT_FALSE(read_record(in, &record));
    fclose(db);
  }
}

// For every offset of a database, the first record that starts there or
// after: lines ended by CR LF and by a bare LF, a CR inside a field, a
// byte 26 inside one, a field longer than the blocks searched for line
// ends, and a last record cut short, with and without the end mark.
TEST_F(DatabaseFileTest, RecordStartFromEveryOffset) {
  node_record odd = sample("2:2/2");
  odd.bbs_name = "a\rb";
  odd.city = "\x1a";
  node_record big = sample("3:3/3");
  big.street = std::string(5000, 'x');
  std::string bare_lf = format_record(sample("4:4/4"));
  bare_lf.erase(std::remove(bare_lf.begin(), bare_lf.end(), '\r'),
                bare_lf.end());
  const std::vector<std::string> parts = {format_record(sample("1:1/1")),
                                          format_record(odd),
                                          format_record(big), bare_lf,
                                          "5:5/5\r\nB\x1a"
                                          "B"};
  std::string bytes;
  std::vector<int64_t> starts;
  for (const std::string& part : parts) {
    starts.push_back(static_cast<int64_t>(bytes.size()));
    bytes += part;
  }
  for (const std::string mark : {"", "\x1a"}) {
    SCOPED_TRACE(mark.empty() ? "no mark" : "a byte 26 at the end");
    write_file(kDatabaseFile, bytes + mark);
    int64_t size;
    FILE* db = open_database(&size);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(size, static_cast<int64_t>(bytes.size()));
    // Counted afresh each time, and going on from the last count; a
    // count past the offset asked for is started over.
    LineCount running;
    LineCount too_far{size, 0};
    for (int64_t near = 0; near <= size + 1; ++near) {
      int64_t expected = size;
      for (int64_t start : starts) {
        if (start >= near) {
          expected = start;
          break;
        }
      }
      int64_t at = -1;
      ASSERT_EQ(record_start_from(db, size, near, &at), 0);
      ASSERT_EQ(at, std::min(expected, size)) << "from " << near;
      ASSERT_EQ(record_start_from(db, size, near, &at, &running), 0);
      ASSERT_EQ(at, std::min(expected, size)) << "going on, from " << near;
      LineCount stale = too_far;
      ASSERT_EQ(record_start_from(db, size, near, &at, &stale), 0);
      ASSERT_EQ(at, std::min(expected, size)) << "started over, " << near;
    }
    fclose(db);
  }
}

// Spaces and tabs around a node number are no part of it; blanks inside,
// and any other character, are.
TEST(NodeNumberTest, BlanksAroundItAreNoPartOfIt) {
  static const struct {
    std::string_view stored;
    std::string_view bare;
  } kCases[] = {
      {"2:240/400", "2:240/400"},
      {" 2:240/400 ", "2:240/400"},
      {"\t2:240/400\t", "2:240/400"},
      {"2:240/ 400", "2:240/ 400"},
      {"2:240/400\r", "2:240/400\r"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.stored)));
    EXPECT_EQ(bare_node_number(c.stored), c.bare);
    EXPECT_TRUE(is_node(c.stored, c.bare));
    EXPECT_FALSE(is_node(c.stored, "2:240/40"));
  }
}

}  // namespace
