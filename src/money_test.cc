#include "money.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "numbers.h"

namespace {

// The cents of the table's text for |value|, read back from format_money:
// what every conversion here must agree with.
Cents table_cents(double value) {
  std::string text = format_money(value);
  Cents cents = 0;
  bool negative = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') cents = cents * 10 + (c - '0');
  }
  return negative ? -cents : cents;
}

TEST(PaidCentsTest, StoredAmountsReadAsTheTableReadsThem) {
  static const struct {
    const char* text;
    Cents cents;
  } kCases[] = {
      {"25", 2500},
      {"12.50", 1250},
      {"12.5", 1250},
      {".5", 50},
      {"5.", 500},
      {" -5", -500},
      {"+7.25", 725},
      {"", 0},
      {"abc", 0},
      {".", 0},
      {"1,000", 100},   // the reading stops at the comma
      {"1e3", 100000},  // an exponent counts
      {"2.5E1", 2500},
      {"12e", 1200},     // an "e" without digits does not
      {"12.505", 1251},  // the table rounds half up: 12.51
      {"0.125", 13},
      {"-0.005", -1},
      {"0.004", 0},
      {"-0", 0},
      {"nan", 0},  // no amount the books can hold
      {"-INF", 0},
      {"infinity", 0},
      {"1e13", 0},  // beyond kMaxBookedDollars
      {"9999999999999.99", 999999999999999},
      {"3.5e+01", 3500},  // as an older total was stored
      {"1.3e+02", 13000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("amount \"") + c.text + "\"");
    EXPECT_EQ(c.cents, paid_cents(c.text));
  }
}

// Whatever text the fast path takes, the cents are those of the table's
// own rounding.
TEST(PaidCentsTest, AgreesWithTheTableOnRandomTexts) {
  std::mt19937_64 random(7);
  const char* kShapes[] = {"%lld",        "%lld.%01lld",  "%lld.%02lld",
                           "%lld.%03lld", "-%lld.%02lld", " %lld.%02lldx"};
  for (int i = 0; i < 100000; ++i) {
    long long whole = static_cast<long long>(random() % 100000000000ull);
    long long part = static_cast<long long>(random() % 1000);
    char text[64];
    snprintf(text, sizeof text, kShapes[random() % 6], whole, part % 100);
    double value = leading_decimal(text);
    ASSERT_EQ(table_cents(value), paid_cents(text)) << text;
  }
}

// exact_cents() spares the balance its rounding: for every amount it
// takes, any whole number of fees added shows as exactly that many cents
// more, as the fees journal assumes.
TEST(ExactCentsTest, BalancesOfExactAmountsNeedNoRounding) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    // Amounts up to the 13 digits exact_cents() takes, most of them small.
    uint64_t limit = i % 2 ? 10000000000000ull : 100000ull;
    long long cents = static_cast<long long>(random() % (limit * 100));
    if (random() % 2) cents = -cents;
    char text[64];
    snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
             llabs(cents) / 100, llabs(cents) % 100);
    Cents exact;
    ASSERT_TRUE(exact_cents(text, &exact)) << text;
    ASSERT_EQ(cents, exact) << text;
    int months = static_cast<int>(random() % 2000) - 1000;
    long double sum =
        static_cast<long double>(5 * months) + leading_decimal(text);
    ASSERT_EQ(exact + 500LL * months, table_cents(static_cast<double>(sum)))
        << text << " " << months;
  }
}

TEST(ExactCentsTest, TakesOnlyTheUsualAmounts) {
  for (const char* text : {"12.505", "1e3", "1.5.2", "", "abc", "nan",
                           "12345678901234", ".", "1.2e1"}) {
    Cents cents;
    EXPECT_FALSE(exact_cents(text, &cents)) << text;
  }
}

TEST(ShownCentsTest, NoAmountForWhatTheTableShowsAsNone) {
  Cents cents = 7;
  EXPECT_FALSE(shown_cents(std::numeric_limits<double>::quiet_NaN(), &cents));
  EXPECT_FALSE(shown_cents(std::numeric_limits<double>::infinity(), &cents));
  EXPECT_FALSE(shown_cents(1e15, &cents));
  EXPECT_EQ(7, cents);
  ASSERT_TRUE(shown_cents(-2.495, &cents));  // shown as -2.50
  EXPECT_EQ(-250, cents);
  ASSERT_TRUE(shown_cents(-0.004, &cents));  // shown as -0.00
  EXPECT_EQ(0, cents);
}

TEST(DollarsTest, WrittenWithTwoDecimalsAndTheSignAfterTheDollar) {
  EXPECT_EQ("$0.00", format_dollars(0));
  EXPECT_EQ("$-0.05", format_dollars(-5));
  EXPECT_EQ("$15.00", format_dollars(1500));
  EXPECT_EQ("$-1234567.89", format_dollars(-123456789));
  EXPECT_EQ("$-92233720368547758.08",
            format_dollars(std::numeric_limits<Cents>::min()));
}

TEST(DollarsTest, ReadBack) {
  static const struct {
    const char* text;
    bool read;
    Cents cents;
    size_t length;
  } kCases[] = {
      {"$15.00", true, 1500, 6},
      {"$-15", true, -1500, 4},
      {"-$15.5", true, -1550, 6},
      {"$ 15.00", true, 1500, 7},
      {"$ -0.05", true, -5, 7},
      {"$15.00  ; a comment", true, 1500, 6},
      {"$1234567890123", true, 123456789012300, 14},
      {"$12345678901234", false, 0, 0},  // beyond the books' amounts
      {"$15.001", false, 0, 0},
      {"15.00", false, 0, 0},
      {"$", false, 0, 0},
      {"$.", false, 0, 0},
      {"EUR 5", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Cents cents = 0;
    size_t length = 0;
    EXPECT_EQ(c.read, parse_dollars(c.text, &cents, &length));
    if (c.read) {
      EXPECT_EQ(c.cents, cents);
      EXPECT_EQ(c.length, length);
    }
  }
  for (Cents cents : {0LL, 1LL, -1LL, 99LL, -100LL, 123456789012345LL}) {
    std::string text = format_dollars(cents);
    Cents back;
    size_t length;
    ASSERT_TRUE(parse_dollars(text, &back, &length)) << text;
    EXPECT_EQ(cents, back);
    EXPECT_EQ(text.size(), length);
  }
}

}  // namespace
