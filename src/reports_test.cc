/*
 * Writes a small payments journal or node database into the test's directory, runs each report
 * into a file, and compares its whole text, padding included. One test checks that a missing
 * journal gives status 2 and no output, and another checks which texts is_month takes as months.
 */
#include "reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "billing_test_util.h"
#include "test_util.h"

namespace {

class ReportsTest : public TempDirTest {
 protected:
  // Runs |report| with its output to a file and returns the output.
  std::string output(const std::function<int(FILE*)>& report, int status = 0) {
    FILE* out = fopen("out", "w+b");
    EXPECT_NE(nullptr, out);
    EXPECT_EQ(status, report(out));
    fclose(out);
    return read_file("out");
  }

  // The books are kept in the current directory, the one where the tests write payments.journal.
  Books books_{"."};
};

// The entries cover an opening balance and a transfer between nodes without cash, a refund with
// negative cash, an entry marked "!", and a hand-written entry with a slash date, no node tag and
// an omitted cash amount.
constexpr char kJournal[] =
    "2026-11-30 * (1) opening balance\n"
    "    ; node: 2:5020/1\n"
    "    nodes:2:5020/1  $-25.00\n"
    "    equity:opening  $25.00\n"
    "\n"
    "2026-12-01 * (2) payment\n"
    "    ; node: 2:5020/1\n"
    "    ; sysop: Ivan\n"
    "    nodes:2:5020/1  $-15.00\n"
    "    assets:cash  $15.00\n"
    "\n"
    "2026-12-03 * (3) cash at the meeting\n"
    "    ; node: 2:5020/22\n"
    "    nodes:2:5020/22  $-100.00\n"
    "    assets:cash  $100.00\n"
    "\n"
    "2026-12-05 * (4) refund or correction: booked twice\n"
    "    ; node: 2:5020/1\n"
    "    nodes:2:5020/1  $15.00\n"
    "    assets:cash  $-15.00\n"
    "\n"
    "2026-12-09 * (5) node number 2:5020/1 changed to 2:5020/2\n"
    "    ; node: 2:5020/2\n"
    "    nodes:2:5020/2  $-25.00\n"
    "    nodes:2:5020/1  $25.00\n"
    "\n"
    "2026-12-10 ! (6) difference to node_db.dbt found at start-up\n"
    "    ; node: 2:5020/2\n"
    "    nodes:2:5020/2  $-5.00\n"
    "    equity:unjournaled  $5.00\n"
    "\n"
    "2027/01/02 by hand, a date with slashes\n"
    "    nodes:2:5020/2  $-7.50\n"
    "    assets:cash\n"
    "\n";

TEST_F(ReportsTest, History) {
  write_file("payments.journal", kJournal);
  auto history = [&](const char* node) {
    return output([&](FILE* out) { return print_history(books_, node, out); });
  };
  // The running total for 2:5020/1 goes 25, 40, 25, and then 0 when its balance moves to 2:5020/2.
  EXPECT_EQ(
      "2026-11-30   $25.00  opening balance                           paid "
      "$25.00\n"
      "2026-12-01   $15.00  payment                                   paid "
      "$40.00\n"
      "2026-12-05  $-15.00  refund or correction: booked twice        paid "
      "$25.00\n"
      "2026-12-09  $-25.00  node number 2:5020/1 changed to 2:5020/2  paid "
      "$0.00\n"
      "4 transactions, $0.00 paid in all\n",
      history("2:5020/1"));
  // The transfer posts -25 to 2:5020/2, so it shows here as $25.00 paid.
  EXPECT_EQ(
      "2026-12-09  $25.00  node number 2:5020/1 changed to 2:5020/2     paid "
      "$25.00\n"
      "2026-12-10   $5.00  difference to node_db.dbt found at start-up  paid "
      "$30.00\n"
      "2027/01/02   $7.50  by hand, a date with slashes                 paid "
      "$37.50\n"
      "3 transactions, $37.50 paid in all\n",
      history("2:5020/2"));
  // A node with no postings still gets the total line.
  EXPECT_EQ("0 transactions, $0.00 paid in all\n", history("9:9/9"));
}

TEST_F(ReportsTest, Received) {
  write_file("payments.journal", kJournal);
  // The opening balance and the transfer have no cash posting and are left out; the refund counts
  // negative, so 15 + 100 - 15 gives $100.00.
  EXPECT_EQ(
      "2026-12-01  2:5020/1    $15.00  payment\n"
      "2026-12-03  2:5020/22  $100.00  cash at the meeting\n"
      "2026-12-05  2:5020/1   $-15.00  refund or correction: booked twice\n"
      "3 payments, $100.00 received in 2026-12\n",
      output(
          [&](FILE* out) { return print_received(books_, "2026-12", out); }));
  // The slash date falls in 2027-01, and its node comes from the account name, since it has no
  // tag.
  EXPECT_EQ(
      "2027/01/02  2:5020/2  $7.50  by hand, a date with slashes\n"
      "1 payment, $7.50 received in 2027-01\n",
      output(
          [&](FILE* out) { return print_received(books_, "2027-01", out); }));
  EXPECT_EQ("0 payments, $0.00 received in 2026-10\n", output([&](FILE* out) {
              return print_received(books_, "2026-10", out);
            }));
}

TEST_F(ReportsTest, NoJournal) {
  EXPECT_EQ(
      "", output([&](FILE* out) { return print_history(books_, "1:1/1", out); },
                 2));
  EXPECT_EQ(
      "",
      output([&](FILE* out) { return print_received(books_, "2026-12", out); },
             2));
}

TEST_F(ReportsTest, Months) {
  for (const char* month : {"2026-12", "1900-01", "9999-12"}) {
    EXPECT_TRUE(is_month(month)) << month;
  }
  for (const char* text :
       {"2026-13", "2026-1", "2026-12-01", "26-12", "", "2026/12", "1899-12"}) {
    EXPECT_FALSE(is_month(text)) << text;
  }
}

// As of 2026-12-17, 2:5020/1's two records add to one balance, 2:5020/4's "nan" keeps it out, and
// 2:5020/5 is ahead.
TEST_F(ReportsTest, Arrears) {
  std::string db;
  for (const node_record& r : {
           make_record("2:5020/1", "Ivan Petrov", "2026-09-01", "5", "Line"),
           make_record("2:5020/2", "Anna", "2026-11-01", "", "Two"),
           make_record("2:5020/3", "Олег", "2026-01-01", "20", "Три"),
           make_record("2:5020/1", "Ivan Petrov", "2026-12-01", "-2.5", "Line"),
           make_record("2:5020/4", "Nan", "2026-01-01", "nan", "NaN BBS"),
           make_record("2:5020/5", "Paid", "2026-12-01", "100", "Ahead"),
       }) {
    db += format_record(r);
  }
  write_file("node_db.dbt", db);
  auto arrears = [&](int months) {
    return output([&](FILE* out) {
      FILE* file = fopen("node_db.dbt", "rb");
      // A size far above the file's length reads the whole file.
      int status = print_arrears(file, 1 << 20, months, "2026-12-17", out);
      fclose(file);
      return status;
    });
  };
  // At two months, 2:5020/2's $-5.00 is not enough; the Cyrillic names pad by display width.
  EXPECT_EQ(
      "2:5020/3  Олег         Три   $-35.00  7 months behind\n"
      "2:5020/1  Ivan Petrov  Line  $-12.50  2 months behind\n"
      "2 nodes owing $47.50 in all\n",
      arrears(2));
  // At one month, 2:5020/2 joins, with the singular "1 month behind" right-aligned under the
  // plurals.
  EXPECT_EQ(
      "2:5020/3  Олег         Три   $-35.00  7 months behind\n"
      "2:5020/1  Ivan Petrov  Line  $-12.50  2 months behind\n"
      "2:5020/2  Anna         Two    $-5.00   1 month behind\n"
      "3 nodes owing $52.50 in all\n",
      arrears(1));
  // At eight months no node qualifies; 2:5020/3 is seven months behind.
  EXPECT_EQ("0 nodes owing $0.00 in all\n", arrears(8));
  // A null database gives an empty report with status 0.
  EXPECT_EQ("0 nodes owing $0.00 in all\n", output([](FILE* out) {
              return print_arrears(nullptr, 0, 3, "2026-12-17", out);
            }));
}

}  // namespace
