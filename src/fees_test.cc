/*
 * Tests record_fees() on single records against a table of dates and amounts. A fixture then feeds
 * a vector of records to the fees functions as a RecordSource and checks the exact text
 * write_fees_journal() writes, that its key line matches compute_fees_key(), which edits change
 * the key, how read_fees_key() treats files without a key, and that a failed write leaves the old
 * file. The fixture's records_ is the state the tests share: each test fills or edits it, and
 * source(), key() and write() read it when they are called.
 */
#include "fees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing_test_util.h"
#include "journal.h"
#include "test_util.h"

namespace {

// Every expectation below counts months through December 2026; the key test later uses other days
// of this month and the next.
constexpr char kToday[] = "2026-12-17";

// The month numbering first_month uses: 2026-12 gives 2026 * 12 + 12 - 1 = 24323, and year 0 month
// 1 gives 0.
int index_of(int year, int month) { return year * 12 + month - 1; }

TEST(RecordFeesTest, MonthsAsTheTableCountsThem) {
  static const struct {
    const char* date;
    const char* amount;
    int owed;
    int first_month;  // when owed > 0
    bool lumped;
    Cents rounding;
  } kCases[] = {
      {"2026-12-01", "25", 0, 0, false, 0},
      {"2026-11-30", "25", 1, index_of(2026, 12), false, 0},
      {"2026-01-15", "", 11, index_of(2026, 2), false, 0},
      {"2025-12-31", "5", 12, index_of(2026, 1), false, 0},
      {"2027-03-01", "0", -3, 0, false, 0},  // paid ahead
      {"2026-13-01", "0", -1, 0, false, 0},  // month 13: 2027-01
      {"2026-00-01", "0", 12, index_of(2026, 1), false, 0},  // 2025-12
      {"2026/11/05", "0", 1, index_of(2026, 12), false, 0},  // any marks
      {"1900-01-31", "0", 1523, index_of(1900, 2), false, 0},
      {"1899-12-31", "0", 1524, index_of(1900, 1), false, 0},
      {"1899-11-30", "0", 1525, index_of(1899, 12), true, 0},
      {"", "0", 24324, index_of(0, 1), true, 0},  // read as year 0
      {"19-05-01", "0", 24096, 0, true, 0},       // year "19-0", month "-0"
      // The table shows 0.125 as 0.13 but 0.125 - 15 as -14.88: the fees
      // make up the cent.
      {"2026-09-01", "0.125", 3, index_of(2026, 10), false, 1},
      {"2026-12-01", "0.125", 0, 0, false, 0},
      {"2026-09-01", "12.505", 3, index_of(2026, 10), false, 0},
      {"2026-09-01", "nan", 3, index_of(2026, 10), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.amount);
    node_record record = make_record("1:1/1", "X", c.date, c.amount);
    RecordFees fees = record_fees(row_fields(record), kToday);
    EXPECT_EQ(c.owed, fees.owed);
    // first_month is compared only for positive, unlumped fees, so a lumped case such as
    // "19-05-01" can list 0 there without it being checked.
    if (c.owed > 0 && !c.lumped) {
      EXPECT_EQ(c.first_month, fees.first_month);
    }
    EXPECT_EQ(c.lumped, fees.lumped);
    EXPECT_EQ(c.rounding, fees.rounding);
  }
}

class FeesFileTest : public TempDirTest {
 protected:
  // The lambda captures this and reads records_ only when it is called, so a source built before
  // an edit still sees the edit; it returns 0 every time, so no test here meets a source failure.
  RecordSource source() {
    return [this](const std::function<void(const RowFields&)>& visit) {
      for (const node_record& r : records_) visit(row_fields(r));
      return 0;
    };
  }

  // A failed compute_fees_key fails the test, but k is still returned, as 0 unless the call set
  // it.
  uint64_t key(std::string_view today = kToday) {
    uint64_t k = 0;
    EXPECT_EQ(0, compute_fees_key(source(), today, &k));
    return k;
  }

  std::string write(std::string_view today = kToday) {
    // Both flags start true, so EXPECT_FALSE(write_failed) below shows that the call cleared it.
    bool write_failed = true;
    bool at_target = true;
    EXPECT_EQ(0, write_fees_journal("fees.journal", today, source(),
                                    &write_failed, &at_target));
    EXPECT_FALSE(write_failed);
    return read_file("fees.journal");
  }

  std::vector<node_record> records_;
};

TEST_F(FeesFileTest, TheMonthsTheCreditsTheLumpAndTheRounding) {
  records_ = {
      make_record("2:5020/1", "A", "2026-09-20", "10"),
      make_record("2:5020/2", "B", "2027-02-01", "0"),      // paid ahead
      make_record("2:5020/1", "A", "2026-11-02", "5"),      // a second one
      make_record("2:5020/3", "C", "", "0"),                // year 0
      make_record("2:5020/4", "D", "2026-09-10", "0.125"),  // rounding
      make_record("2:5020/5", "E", "2026-12-01", ""),       // owes nothing
  };
  // Traced: A's two records, paid in 2026-09 and 2026-11, owe Oct, Nov, Dec and Dec again, so
  // 2:5020/1 has $10.00 in December; D owes the same three months plus the cent of 0.125's
  // rounding; C's empty date is year 0, 24324 months lumped as $121620.00; B's 2027-02 is two
  // months ahead, a $-10.00 credit; E, paid this month, gets a $0.00 posting.
  std::string text = write();
  // The key line is built from compute_fees_key() over the same records, as 16 hex digits, so the
  // expected text ties the written key to the computed one.
  char key_line[64];
  snprintf(key_line, sizeof key_line, "; key: %016llx\n",
           static_cast<unsigned long long>(key()));
  EXPECT_EQ(
      "; The monthly fees as the table counts them, through 2026-12.\n"
      "; vexlor writes this file anew whenever node_db.dbt or the month\n"
      "; changes: edits here are lost.\n" +
          std::string(key_line) +
          "\n"
          "2026-10-01 * monthly fees\n"
          "    nodes:2:5020/1  $5.00\n"
          "    nodes:2:5020/4  $5.00\n"
          "    income:fees  $-10.00\n"
          "\n"
          "2026-11-01 * monthly fees\n"
          "    nodes:2:5020/1  $5.00\n"
          "    nodes:2:5020/4  $5.00\n"
          "    income:fees  $-10.00\n"
          "\n"
          "2026-12-01 * monthly fees\n"
          "    nodes:2:5020/1  $10.00\n"
          "    nodes:2:5020/4  $5.00\n"
          "    nodes:2:5020/5  $0.00\n"
          "    income:fees  $-15.00\n"
          "\n"
          "2026-12-01 * fees of the months since a date paid before 1900\n"
          "    nodes:2:5020/3  $121620.00\n"
          "    income:fees  $-121620.00\n"
          "\n"
          "2026-12-01 * credit for months paid ahead\n"
          "    nodes:2:5020/2  $-10.00\n"
          "    income:fees  $10.00\n"
          "\n"
          "2026-12-01 * rounding to the cents the table shows\n"
          "    nodes:2:5020/4  $0.01\n"
          "    income:fees  $-0.01\n"
          "\n",
      text);
  uint64_t written;
  ASSERT_EQ(0, read_fees_key("fees.journal", &written));
  EXPECT_EQ(key(), written);
}

TEST_F(FeesFileTest, AnEmptyDatabaseHasNoFees) {
  std::string text = write();
  // Every transaction header holds "* ", so its absence shows an empty database gives a header and
  // key line only.
  EXPECT_EQ(std::string::npos, text.find("* "));
  uint64_t written;
  ASSERT_EQ(0, read_fees_key("fees.journal", &written));
  EXPECT_EQ(key(), written);
}

// The key changes with what the file holds, and only with that: a payment
// of whole cents leaves it, so booking one needs no new file.
TEST_F(FeesFileTest, KeyFollowsWhatTheFileHolds) {
  // B's 0.125 brings rounding into the key, so the last changes in kChanges can test it.
  records_ = {make_record("2:5020/1", "A", "2026-09-20", "10"),
              make_record("2:5020/2", "B", "2026-10-01", "0.125")};
  uint64_t before = key();
  struct Change {
    const char* what;
    size_t record;
    std::string node_record::*field;
    const char* value;
    bool changes;
  };
  static const Change kChanges[] = {
      {"a payment", 0, &node_record::amount_paid, "35", false},
      {"another odd amount rounded alike", 1, &node_record::amount_paid,
       "1.005", false},
      {"the sysop", 0, &node_record::sysop_name, "Z", false},
      {"a day of the same month", 0, &node_record::date_paid, "2026-09-01",
       false},
      {"the month", 0, &node_record::date_paid, "2026-08-20", true},
      {"the node number", 0, &node_record::node_number, "2:5020/9", true},
      {"an odd amount's rounding", 1, &node_record::amount_paid, "0.13", true},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    // Each change is made and then undone, so every row is measured alone against the same before
    // key.
    std::vector<node_record> saved = records_;
    records_[c.record].*c.field = c.value;
    EXPECT_EQ(c.changes, key() != before);
    records_ = saved;
  }
  // The month of today is in the key and the day is not: 2027-01-02 starts a new month, while
  // 2026-12-31 is still the same month.
  EXPECT_NE(before, key("2027-01-02"));
  EXPECT_EQ(before, key("2026-12-31"));
  // A record that owes nothing still changes the key, like E's $0.00 posting in the first test.
  records_.push_back(make_record("2:5020/3", "C", "2026-12-01", ""));
  EXPECT_NE(before, key());
  // In any order the records come: the file's postings are by account.
  std::swap(records_[0], records_[2]);
  uint64_t swapped = key();
  std::swap(records_[0], records_[2]);
  EXPECT_EQ(key(), swapped);
}

TEST_F(FeesFileTest, KeyOfAFileWithoutOne) {
  // k starts at 1, so the last check shows that neither failed read wrote to it.
  uint64_t k = 1;
  EXPECT_EQ(ENOENT, read_fees_key("fees.journal", &k));
  write_file("fees.journal", "; written by hand\n");
  EXPECT_EQ(EINVAL, read_fees_key("fees.journal", &k));
  write_file("fees.journal", "; x\n; key: 12345\n");
  EXPECT_EQ(EINVAL, read_fees_key("fees.journal", &k));
  EXPECT_EQ(1u, k);
}

TEST_F(FeesFileTest, AFailedWriteLeavesTheOldFile) {
  records_ = {make_record("2:5020/1", "A", "2026-09-20", "10")};
  write_file("fees.journal", "old");
  // A directory where the temporary file would go.
  std::string temp = "fees.journal." + std::to_string(getpid()) + ".tmp";
  // A directory at the temporary file's name makes the write fail; at_target comes back false and
  // fees.journal keeps its old text.
  ASSERT_EQ(0, mkdir(temp.c_str(), 0755));
  // Both flags start opposite to what is expected, so each check shows the call set it.
  bool write_failed = false;
  bool at_target = true;
  EXPECT_NE(0, write_fees_journal("fees.journal", kToday, source(),
                                  &write_failed, &at_target));
  EXPECT_TRUE(write_failed);
  EXPECT_FALSE(at_target);
  EXPECT_EQ("old", read_file("fees.journal"));
  rmdir(temp.c_str());
}

}  // namespace
