#include "billing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "billing_test_util.h"
#include "table.h"
#include "test_util.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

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

// A date held with slashes, as a stored date paid may be, bills by its
// year and month.
TEST(ChangeDateTest, SlashedDateBillsByYearAndMonth) {
  EXPECT_EQ(
      "1:249/108     John Smith             2025-04-30  $ 10.00\n",
      table_row(make_record("1:249/108", "John Smith", "2025-04-30", "20"),
                "2025/06/01", "\n"));
}

}  // namespace
