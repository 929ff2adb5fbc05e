#include "numbers.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Where long double is the x87 format, its arithmetic (strtold, a long
// double sum) is exactly what the conversions stand for: tests compare
// with it there. The format alone is not enough: valgrind emulates x87
// arithmetic in double precision, so the 64-bit mantissa is probed too.
bool extended_arithmetic() {
  if (LDBL_MANT_DIG != 64) return false;
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;
  return one + tiny != one;
}
const bool kExtendedLongDouble = extended_arithmetic();
const char kNoExtended[] =
    "long double arithmetic with a 64-bit mantissa is not to be had here; "
    "the tables with their answers ran without it";

double strtold_to_double(const std::string& text) {
  return static_cast<double>(strtold(text.c_str(), nullptr));
}

// Equal as values, and also in sign (so -0 differs from +0) and in NaN-ness.

TEST(LeadingIntegerTest, Conversions) {
  static const struct {
    std::string text;
    int expected;
  } kCases[] = {
      {"", 0},
      {"2024", 2024},
      {"03", 3},
      {"0000000000000000000000042", 42},
      {"12ab", 12},
      {"1 2", 1},
      {"ab", 0},
      {"+7", 7},
      {"-7", -7},
      {"+-7", 0},  // one sign only
      {"--7", 0},
      {"- 7", 0},  // no white space after the sign
      {"-", 0},
      {" \t\n\v\f\r19", 19},  // characters 9 to 13 and 32 are white space
      {"\0345", 0},           // other control characters (here 28) are not
      {"\2405", 0},           // nor is a no-break space (160)
      {"0x10", 0},
      {"1.9", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      // The accumulator is 32 bits wide and wraps.
      {"4294967301", 5},
      {"-4294967301", -5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(c.expected, leading_integer(c.text));
  }
  // A very long run of digits is read to its end without trouble (the
  // sanitizer build catches signed overflow); 10^5000 - 1 wraps to
  // 2^32 - 1 modulo 2^32, that is -1.
  EXPECT_EQ(-1, leading_integer(std::string(5000, '9')));
}

TEST(LeadingIntegerTest, StopsAtEndOfView) {
  // Only the view is read, not what follows it in memory.
  const char text[] = "2024-03-15";
  EXPECT_EQ(20, leading_integer(std::string_view(text, 2)));
  EXPECT_EQ(3, leading_integer(std::string_view(text + 5, 2)));
  EXPECT_EQ(0, leading_integer(std::string_view(text, 0)));
}

TEST(LeadingDecimalTest, Conversions) {
  static const struct {
    const char* text;
    double expected;
  } kCases[] = {
      // Text without a number is +0, also after a sign.
      {"", 0.0},
      {"abc", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {"-x", 0.0},
      {".", 0.0},
      {"-.", 0.0},
      {".e5", 0.0},
      {"e5", 0.0},
      {"$5", 0.0},
      // Signs and white space.
      {"35", 35.0},
      {"+35", 35.0},
      {"-35", -35.0},
      {"-0", -0.0},
      {"-0.0e7", -0.0},
      {"+0", 0.0},
      {" \t\n\v\f\r12.5", 12.5},
      {"\03412.5", 0.0},
      {"- 5", 0.0},
      {"+-5", 0.0},
      {"--5", 0.0},
      // Digits and the point.
      {"12.5", 12.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"5.x", 5.0},
      {"007.25", 7.25},
      {"3.5.6", 3.5},
      {"1,5", 1.0},  // the decimal point is "." whatever the locale
      {"1_000", 1.0},
      {"12.5 dollars", 12.5},
      // The exponent needs at least one digit; otherwise the "e" and its
      // sign are not part of the number.
      {"1e2", 100.0},
      {"1E+2", 100.0},
      {"25e-2", 0.25},
      {"1.e2", 100.0},
      {".5e1", 5.0},
      {"1e", 1.0},
      {"1E", 1.0},
      {"1e+", 1.0},
      {"1e-", 1.0},
      {"1e-x", 1.0},
      {"1ex", 1.0},
      {"1e+-2", 1.0},
      {"1ee2", 1.0},
      {"5e1.5", 50.0},
      {"1e 2", 1.0},
      // No hexadecimal numbers.
      {"0x10", 0.0},
      {"0X1p3", 0.0},
      {"-0x10", -0.0},
      // Words, in any letter case and with a sign; only the word counts.
      {"inf", kInf},
      {"INF", kInf},
      {"-Inf", -kInf},
      {"+iNf", kInf},
      {"infinity", kInf},
      {"-INFINITY", -kInf},
      {"infinit", kInf},
      {"infx", kInf},
      {"in", 0.0},
      {"i", 0.0},
      {"na", 0.0},
      {"nan", kNan},
      {"NaN", kNan},
      {"  nAN", kNan},
      {"nanny", kNan},
      {"nan(123)", kNan},
      {"nan()", kNan},
      {"+nan", kNan},
      {"-nan", -kNan},
      {"- nan", 0.0},
      // Beyond the double range: infinity; below it: zero.
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e99999999999999999999", kInf},
      {"1e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623159e308", kInf},
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062327e-324", 0.0},  // just below half the least
      {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_TRUE(SameDouble(c.expected, leading_decimal(c.text)));
  }
}

TEST(LeadingDecimalTest, NanFromPrefixIsPlainQuietNan) {
  // "nan(...)" is not read as a NaN with a payload: the parenthesis is not
  // part of the number.
  double value = leading_decimal("nan(0x123)");
  uint64_t bits, expected_bits;
  double plain = kNan;
  memcpy(&bits, &value, sizeof bits);
  memcpy(&expected_bits, &plain, sizeof expected_bits);
  EXPECT_EQ(expected_bits, bits);
}

TEST(LeadingDecimalTest, LongDigitStrings) {
  static const struct {
    std::string text;
    double expected;
  } kCases[] = {
      {"1" + std::string(400, '0'), kInf},
      {"1" + std::string(5000, '0'), kInf},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"-0." + std::string(5000, '0') + "1", -0.0},
      {std::string(1000, '0') + "1.5", 1.5},
      {"1." + std::string(1000, '0') + "1", 1.0},
      {"0.1" + std::string(1000, '0') + "e1", 1.0},
      {"1" + std::string(300, '0') + "e-300", 1.0},
      {"0." + std::string(300, '0') + "25e301", 2.5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " characters");
    EXPECT_TRUE(SameDouble(c.expected, leading_decimal(c.text)));
  }
}

// The number is evaluated with a 64-bit mantissa and then rounded to
// double. The expected values below were worked out by exact rational
// arithmetic; where they differ from a single correct rounding (strtod),
// that is noted.
TEST(LeadingDecimalTest, RoundsThroughExtendedPrecision) {
  static const struct {
    const char* text;
    double expected;
  } kCases[] = {
      {"0.1", 0x1.999999999999ap-4},
      {"2.675", 0x1.5666666666666p+1},
      {"8.345", 0x1.0b0a3d70a3d71p+3},
      {"1e23", 0x1.52d02c7e14af6p+76},  // an exact tie, to even
      {"9007199254740993", 0x1p+53},    // 2^53 + 1, a tie, to even
      {"0.1234567890123456789012345678901234567890", 0x1.f9add3746f65fp-4},
      {"123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      // Just above a tie: the extended value is the tie itself, which
      // then goes to even. strtod gives 0x1.0000000000001p+53.
      {"9007199254740993.0000000001", 0x1p+53},
      // Just below a tie: strtod gives 0x1.0000000000001p+53.
      {"9007199254740994.9999999999", 0x1.0000000000002p+53},
      // 1 + 2^-53 plus a little; strtod gives 0x1.0000000000001p+0.
      {"1.0000000000000001110223024625156541", 1.0},
      // 1 + 3 * 2^-53 minus a little; strtod gives 0x1.0000000000001p+0.
      {"1.0000000000000003330669073875469621", 0x1.0000000000002p+0},
      {"-1.0000000000000003330669073875469621", -0x1.0000000000002p+0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_TRUE(SameDouble(c.expected, leading_decimal(c.text)));
  }
}

// Numbers of many shapes against strtold of the same text rounded to
// double, which is the conversion's definition.
TEST(LeadingDecimalTest, AgreesWithStrtoldRoundedToDouble) {
  if (!kExtendedLongDouble) GTEST_SKIP() << kNoExtended;
  std::mt19937_64 random(20240315);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int i = 0; i < 20000; ++i) {
    std::string text = pick(4) == 0 ? "0.00000000" : "";
    int digits = 1 + pick(24);
    int point = text.empty() ? pick(digits + 2) - 1 : -1;  // -1: none
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + pick(10));
    }
    if (point == digits) text += '.';
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
    // on "literal" + std::string.
    if (pick(2)) text.append("e").append(std::to_string(pick(81) - 40));
    SCOPED_TRACE(text);
    double expected = static_cast<double>(strtold(text.c_str(), nullptr));
    ASSERT_TRUE(SameDouble(expected, leading_decimal(text)));
    ASSERT_TRUE(SameDouble(-expected, leading_decimal("-" + text)));
  }
}

TEST(FormatMoneyTest, TwoRoundings) {
  static const struct {
    double value;
    const char* expected;
  } kCases[] = {
      {0.0, "  0.00"},
      {12.5, " 12.50"},
      {-12.5, "-12.50"},
      {1234.5, "1234.50"},  // the field grows, never cuts
      {-1234.5, "-1234.50"},
      {0.1 + 0.2, "  0.30"},
      // Just below a decimal half in binary: the 16-digit rounding lifts
      // them to the half, which then rounds up. printf gives 2.67, 0.12,
      // 1.00, 0.28, 1.01, 0.01, 0.04, 0.99, 100.00 respectively.
      {2.675, "  2.68"},
      {0.125, "  0.13"},  // an exact half rounds up, not to even
      {1.005, "  1.01"},
      {0.285, "  0.29"},
      {1.015, "  1.02"},
      {0.015, "  0.02"},
      {0.045, "  0.05"},
      {0.995, "  1.00"},
      {100.005, "100.01"},
      {-2.675, " -2.68"},
      // 8.345 and 999.995 lie above the half in binary: the same as printf.
      {8.345, "  8.35"},
      {999.995, "1000.00"},
      {-999.995, "-1000.00"},
      // 9.995 is 9.99499999999999921...; its 17th digit is 2, so the
      // 16-digit form stays below the half.
      {9.995, "  9.99"},
      {0x1.fffffffffffffp-1, "  1.00"},  // 16 nines carry into a new digit
      {0x1.47ae147ae147ap-8, "  0.00"},  // the double below 0.005,
      {0.005, "  0.01"},
      // Small negatives keep their sign.
      {-0.004, " -0.00"},
      {-0.005, " -0.01"},
      {-0.0, " -0.00"},
      {-1e-300, " -0.00"},
      {1e-300, "  0.00"},
      {0x0.0000000000001p-1022, "  0.00"},
      {-0x0.0000000000001p-1022, " -0.00"},
      // More than 16 digits: the 16-digit form, not the exact binary value.
      // A tie at the 17th digit rounds up (printf: ...456.50).
      {1234567890123456.5, "1234567890123457.00"},
      {-1234567890123456.5, "-1234567890123457.00"},
      {4503599627370495.5, "4503599627370496.00"},
      // Digits after the 16th are gone before the second rounding (printf:
      // ...345.25 and ...345.12).
      {123456789012345.25, "123456789012345.30"},
      {123456789012345.125, "123456789012345.10"},
      {1e15 + 0.125, "1000000000000000.00"},
      {1e20, "100000000000000000000.00"},
      // Exactly 1013314194789164499999999918080: below the half at the 17th
      // digit, though its 25-digit form reads ...4500000000.
      {0x1.99463b67414c8p+99, "1013314194789164000000000000000.00"},
      // Exactly 1013312840003421500000000016384: just above the half.
      {0x1.9946178adeaa6p+99, "1013312840003422000000000000000.00"},
      // Beyond 2^127: exactly 10775057590906854999999999500017370923008,
      // below the half at the 17th digit though its 25-digit form reads
      // ...5500000000; and 10859513522314085000000000000019243466752, just
      // above it.
      {0x1.faa409b4f8a83p+132, "10775057590906850000000000000000000000000.00"},
      {0x1.fe9ca3a378f64p+132, "10859513522314090000000000000000000000000.00"},
      // Infinities and NaN, right-aligned in the field and never cut.
      {kInf, "infinity"},
      {-kInf, "-infinity"},
      {kNan, "   nan"},
      {-kNan, "   nan"},
  };
  for (const auto& c : kCases) {
    char trace[64];
    snprintf(trace, sizeof trace, "value %.17g (%a)", c.value, c.value);
    SCOPED_TRACE(trace);
    EXPECT_EQ(c.expected, format_money(c.value));
  }
}

TEST(FormatMoneyTest, HugeValuesInFull) {
  // Sixteen significant digits and zeros after them, however many.
  EXPECT_EQ("1" + std::string(300, '0') + ".00", format_money(1e300));
  EXPECT_EQ("-1" + std::string(300, '0') + ".00", format_money(-1e300));
  EXPECT_EQ("1797693134862316" + std::string(293, '0') + ".00",
            format_money(DBL_MAX));
  // The double nearest 1e46 is 99999999999999999313...: sixteen nines that
  // round up and carry into a 47th digit.
  EXPECT_EQ("1" + std::string(46, '0') + ".00", format_money(1e46));
}

// Adds one to a run of decimal digits.
void increment(std::string* digits) {
  int i = static_cast<int>(digits->size()) - 1;
  while (i >= 0 && (*digits)[i] == '9') (*digits)[i--] = '0';
  if (i >= 0) {
    ++(*digits)[i];
  } else {
    digits->insert(0, "1");
  }
}

// format_money worked out the slow way, from every digit of the binary
// value: half up at the 17th significant digit, then by the third decimal.
std::string slow_money(double value) {
  std::string number = "000";
  if (value != 0) {
    char all[1100];  // a double has at most 767 significant digits
    snprintf(all, sizeof all, "%.1000e", fabs(value));
    std::string digits = all[0] + std::string(all + 2, 15);
    if (all[17] >= '5') increment(&digits);
    // The value is digits * 10^power.
    int power = atoi(strchr(all, 'e') + 1) - 15;
    if (power >= -2) {
      number = digits + std::string(power + 2, '0');
    } else {
      size_t dropped = -2 - power;
      char third =
          dropped <= digits.size() ? digits[digits.size() - dropped] : '0';
      number = dropped < digits.size()
                   ? digits.substr(0, digits.size() - dropped)
                   : "0";
      if (third >= '5') increment(&number);
    }
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  }
  // Single characters, not one-character strings: GCC 12 at -O3 warns
  // falsely (-Wrestrict) on inserting a string literal.
  number.insert(number.end() - 2, '.');
  if (signbit(value)) number.insert(number.begin(), '-');
  if (number.size() < 6) number.insert(0, 6 - number.size(), ' ');
  return number;
}

// Every one of |values| formatted as the slow reference does; stops at
// the first that is not.
void expect_slow_money(const std::vector<double>& values) {
  for (double value : values) {
    char trace[64];
    snprintf(trace, sizeof trace, "value %.17g (%a)", value, value);
    SCOPED_TRACE(trace);
    ASSERT_EQ(slow_money(value), format_money(value));
  }
}

TEST(FormatMoneyTest, AgreesWithSlowReference) {
  std::mt19937_64 random(20240315);
  std::vector<double> values;
  for (int i = 0; i < 10000; ++i) {
    // Thousandths lie close to the halves that the roundings decide.
    double thousandths =
        static_cast<double>(static_cast<int64_t>(random() % 2000000001) -
                            1000000000) /
        1000;
    values.push_back(thousandths);
    values.push_back(nextafter(thousandths, kInf));
    values.push_back(nextafter(thousandths, -kInf));
    // Any magnitude from 1e-24 to 1e43.
    double mantissa = static_cast<double>(random() >> 11);  // 53 bits
    values.push_back(ldexp(mantissa, static_cast<int>(random() % 170) - 132));
  }
  expect_slow_money(values);
}

// Every magnitude a double has, from the least subnormal to the largest:
// the 16 digits are found in two words for most balances and with wide
// integers for the rest.
TEST(FormatMoneyTest, WholeRangeAgreesWithSlowReference) {
  std::mt19937_64 random(20260104);
  std::vector<double> values = {DBL_MIN, DBL_MAX, 0x1p-1074,
                                1e15,    1e16,    9999999999999999.0,
                                1e-12,   1e-13};
  for (int i = 0; i < 4000; ++i) {
    uint64_t bits = random() & ~(uint64_t{1} << 63);
    double value;
    memcpy(&value, &bits, sizeof value);
    if (isfinite(value)) values.push_back(i % 2 ? value : -value);
  }
  expect_slow_money(values);
}

// Whole cents take a short way; near and above its bound of 1e12 dollars,
// and one step either side of each amount, it must agree with the long
// one.
TEST(FormatMoneyTest, WholeCentsAgreeWithSlowReference) {
  std::mt19937_64 random(20251217);
  std::vector<double> values = {
      1e12, -1e12, 999999999999.99, 1e12 + 0.25, 1e14, 0.01, 0.29, 1.15, 1.005};
  for (int i = 0; i < 3000; ++i) {
    // Cents of up to 8, 12 and 16 digits.
    uint64_t limit = i % 3 == 0   ? 100000000
                     : i % 3 == 1 ? 1000000000000
                                  : 10000000000000000;
    values.push_back(static_cast<double>(random() % limit) / 100);
  }
  for (double value : std::vector<double>(values)) {
    values.push_back(nextafter(value, kInf));
    values.push_back(nextafter(value, -kInf));
    values.push_back(-value);
  }
  expect_slow_money(values);
}

TEST(FormatMoneyTest, AppendsAfterWhatIsThere) {
  // Magnitudes where the 16 digits end at the cents, above them by one to
  // four places, and beyond 64 bits.
  const double kValues[] = {1.5,    -12.5,  1234567890123.45, 12345678901234.5,
                            1.5e15, 1.5e16, -1.5e17,          1e19,
                            1e25};
  for (double value : kValues) {
    SCOPED_TRACE(value);
    std::string text = "row $";
    append_money(&text, value);
    EXPECT_EQ("row $" + slow_money(value), text);
  }
}

TEST(FormatAmountTest, LikePrintfG15) {
  static const struct {
    double value;
    const char* expected;
  } kCases[] = {
      {35, "35"},
      {125, "125"},
      {1234, "1234"},
      {-5, "-5"},
      {0, "0"},
      {-0.0, "-0"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.3"},
      {2.675, "2.675"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346e+15"},
      {1e-5, "1e-05"},
      {kNan, "nan"},
      {-kNan, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : kCases) {
    char trace[64];
    snprintf(trace, sizeof trace, "value %.17g", c.value);
    SCOPED_TRACE(trace);
    EXPECT_EQ(c.expected, format_amount(c.value));
  }
}

TEST(FormatAmountTest, ReadsBackAsTheSameText) {
  // A booked amount is stored as text and read again; 15 digits survive.
  for (const char* text : {"35", "12.34", "0.3", "1234.56", "-0.01"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text, format_amount(leading_decimal(text)));
  }
}

// ---------------------------------------------------------------------------
// Against the processor's own extended arithmetic. The tables of hard cases
// hold their answers, so they run everywhere; where long double is the x87
// format, the answers are checked against it, and generated sweeps add
// more.

double extended_sum(double amount, int whole) {
  return static_cast<double>(whole + static_cast<long double>(amount));
}

// A natural number in decimal, nine digits a limb, least significant first:
// enough to write out any double, or a point halfway between two
// extended numbers, exactly.
using Decimal = std::vector<uint32_t>;
constexpr uint32_t kBillion = 1000000000;

void multiply(Decimal* n, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : *n) {
    uint64_t product = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(product % kBillion);
    carry = product / kBillion;
  }
  for (; carry != 0; carry /= kBillion) {
    n->push_back(static_cast<uint32_t>(carry % kBillion));
  }
}

Decimal decimal(uint64_t value) {
  Decimal n;
  for (; value != 0; value /= kBillion) {
    n.push_back(static_cast<uint32_t>(value % kBillion));
  }
  return n;
}

std::string digits(const Decimal& n) {
  if (n.empty()) return "0";
  std::string text = std::to_string(n.back());
  for (size_t i = n.size() - 1; i-- > 0;) {
    std::string limb = std::to_string(n[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  return text;
}

// Subtracts one from a run of decimal digits that is not all zeros.
void decrement(std::string* number) {
  size_t i = number->size() - 1;
  while ((*number)[i] == '0') (*number)[i--] = '9';
  --(*number)[i];
}

// How a number is written.
enum class Shape {
  kExponent,  // 12345e-7
  kPoint,     // 1.2345e-3
  kFixed,     // 0.0012345
};

// (mantissa + half / 2) * 2^exponent, written out exactly. A nudge of n
// places puts it a little above (n > 0) or below (n < 0): by a unit n
// places after its last digit.
std::string exact_text(uint64_t mantissa, bool half, int exponent, int nudge,
                       Shape shape) {
  Decimal n = decimal(mantissa);
  multiply(&n, 2);
  if (half) {
    // Adds one to an even number: no carry leaves the lowest limb.
    ++n[0];
  }
  int binary = exponent - 1;
  int power = 0;  // of ten
  for (; binary > 0; binary -= std::min(binary, 31)) {
    multiply(&n, uint32_t{1} << std::min(binary, 31));
  }
  for (; binary < 0; binary += std::min(-binary, 13)) {
    multiply(&n, static_cast<uint32_t>(pow(5, std::min(-binary, 13))));
    power -= std::min(-binary, 13);
  }
  std::string text = digits(n);
  if (nudge > 0) text += std::string(nudge - 1, '0') + "1";
  if (nudge < 0) {
    decrement(&text);
    text += std::string(-nudge, '9');
  }
  power -= std::abs(nudge);
  switch (shape) {
    case Shape::kExponent:
      return text + "e" + std::to_string(power);
    case Shape::kPoint:
      return text.substr(0, 1) + "." + text.substr(1) + "e" +
             std::to_string(power + static_cast<int>(text.size()) - 1);
    case Shape::kFixed:
      if (power >= 0) return text + std::string(power, '0');
      if (-power < static_cast<int>(text.size())) {
        return text.insert(text.size() + power, ".");
      }
      return "0." + std::string(-power - text.size(), '0') + text;
  }
  return text;
}

// A number given by its binary digits: (mantissa + half / 2) * 2^exponent,
// nudged as exact_text does it.
struct BinaryCase {
  const char* what;
  uint64_t mantissa;
  bool half;
  int exponent;
  int nudge;
  double expected;
};

// Ties and near-ties at the two roundings: at the 53rd bit of a double, at
// the 64th of the extended mantissa, and at both, where the first rounding
// makes the tie that the second breaks. Then the same at the least
// subnormal numbers, where the double keeps fewer bits, and at the top of
// the range.
const BinaryCase kBinaryCases[] = {
    {"1 + 2^-53, a tie", 0x8000000000000400, false, -63, 0, 1.0},
    {"a little above: the first rounding makes the tie", 0x8000000000000400,
     false, -63, 4, 1.0},
    {"a little below", 0x8000000000000400, false, -63, -4, 1.0},
    {"1 + 2^-53 + 2^-64: a tie at 64 bits goes to the tie at 53",
     0x8000000000000400, true, -63, 0, 1.0},
    {"just above that", 0x8000000000000400, true, -63, 4, 0x1.0000000000001p+0},
    {"1 + 2^-52 + 2^-53 - 2^-64: ties twice, to even", 0x8000000000000bff, true,
     -63, 0, 0x1.0000000000002p+0},
    {"just below that", 0x8000000000000bff, true, -63, -4,
     0x1.0000000000001p+0},
    {"1 + 2^-53 + 2^-64 and a 1 after 1100 digits", 0x8000000000000400, true,
     -63, 1100, 0x1.0000000000001p+0},
    {"1 + 2^-52 + 2^-53 - 2^-64 less a unit after 1100 digits",
     0x8000000000000bff, true, -63, -1100, 0x1.0000000000001p+0},
    {"2^53 + 1", 0x8000000000000400, false, -10, 0, 0x1p+53},
    {"2^64 - 2^10, between 2^64 - 2^11 and 2^64", 0xfffffffffffffc00, false, 0,
     0, 0x1p+64},
    {"just below", 0xfffffffffffffc00, false, 0, -4, 0x1p+64},
    {"2^64 - 2^10 - 1/2", 0xfffffffffffffbff, true, 0, 0, 0x1p+64},
    {"just below", 0xfffffffffffffbff, true, 0, -4, 0x1.fffffffffffffp+63},
    {"2^-1075, half the least subnormal", 0x8000000000000000, false, -1138, 0,
     0.0},
    {"just above: 2^-1075 at 64 bits, then 0", 0x8000000000000000, false, -1138,
     4, 0.0},
    {"(1 + 2^-64) 2^-1075: a tie at 64 bits", 0x8000000000000000, true, -1138,
     0, 0.0},
    {"just above", 0x8000000000000000, true, -1138, 4, 0x1p-1074},
    {"and a 1 after 1100 digits", 0x8000000000000000, true, -1138, 1100,
     0x1p-1074},
    {"3 * 2^-1075, to even", 0xc000000000000000, false, -1137, 0, 0x1p-1073},
    {"3 * 2^-1076, to the nearer", 0xc000000000000000, false, -1138, 0,
     0x1p-1074},
    {"below 2^-1075", 0xffffffffffffffff, false, -1139, 4, 0.0},
    {"the largest subnormal + 2^-1075", 0xfffffffffffff800, false, -1086, 0,
     0x1p-1022},
    {"just below", 0xfffffffffffff800, false, -1086, -4, 0x1p-1022},
    {"a subnormal keeping 34 bits: a tie, to even (up)", 0x8000000160000000,
     false, -1104, 0, 0x0.0000200000006p-1022},
    {"a tie, to even (down)", 0x8000000120000000, false, -1104, 0,
     0x0.0000200000004p-1022},
    {"just below a tie to even (up)", 0x8000000160000000, false, -1104, -4,
     0x0.0000200000006p-1022},
    {"DBL_MAX", 0xfffffffffffff800, false, 960, 0, DBL_MAX},
    {"DBL_MAX + half its unit: a tie, to even, infinite", 0xfffffffffffffc00,
     false, 960, 0, kInf},
    {"just below: the tie at 64 bits all the same", 0xfffffffffffffc00, false,
     960, -4, kInf},
    {"DBL_MAX + half its unit - 2^959: a tie at 64 bits", 0xfffffffffffffbff,
     true, 960, 0, kInf},
    {"just below", 0xfffffffffffffbff, true, 960, -4, DBL_MAX},
    {"2^1024 - 2^959: rounds to 2^1024 at 64 bits", 0xffffffffffffffff, true,
     960, 0, kInf},
};

TEST(ExtendedPrecisionTest, TiesAndNearTies) {
  for (const BinaryCase& c : kBinaryCases) {
    for (Shape shape : {Shape::kExponent, Shape::kPoint, Shape::kFixed}) {
      std::string text =
          exact_text(c.mantissa, c.half, c.exponent, c.nudge, shape);
      SCOPED_TRACE(std::string(c.what) + ": " + text.substr(0, 60) + "... (" +
                   std::to_string(text.size()) + " characters)");
      EXPECT_TRUE(SameDouble(c.expected, leading_decimal(text)));
      EXPECT_TRUE(SameDouble(-c.expected, leading_decimal("-" + text)));
      if (kExtendedLongDouble) {
        EXPECT_TRUE(SameDouble(c.expected, strtold_to_double(text)));
      }
    }
  }
}

// Texts whose shape matters: stored amounts as users type them, and long,
// padded or far-out numbers.
TEST(ExtendedPrecisionTest, StoredTexts) {
  static const struct {
    std::string text;
    double expected;
  } kCases[] = {
      {"12.505", 0x1.9028f5c28f5c3p+3},
      {"1e3", 1000.0},
      {"1,000", 1.0},
      {"0.1", 0x1.999999999999ap-4},
      {"0.00001", 0x1.4f8b588e368f1p-17},
      {"12.34567", 0x1.8b0fba8826aa9p+3},
      {"99999999999999999999", 1e20},
      // Up to 19 digits, more than four after the point or beyond 2^53.
      {"0.1234567890123456789", 0x1.f9add3746f65fp-4},
      {"9999999999999999999", 0x1.158e460913dp+63},
      {"12345678901234567.89", 0x1.5ee2a2eb5a5c4p+53},
      {"0.0000000000000000001", 0x1.d83c94fb6d2acp-64},
      {"4503599627370497.5", 0x1.0000000000002p+52},
      {"9007199254740995", 0x1.0000000000002p+53},
      {"18014398509481985", 0x1p+54},
      {"1.00000000000000011", 1.0},
      {"18446744073709551615", 0x1p+64},
      {"9007199254740993", 0x1p+53},
      {"1e22", 1e22},
      {"1e23", 0x1.52d02c7e14af6p+76},
      {"8.5e-1", 0.85},
      {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
      {"1.7976931348623158e308", DBL_MAX},
      {"1.797693134862315808e308", kInf},
      {"1" + std::string(1100, '0') + "e-1100", 1.0},
      {"0." + std::string(5000, '0') + "1e5001", 1.0},
      {"0." + std::string(5000, '0') + "1e5000", 0.1},
      {std::string(4000, '0') + "12.5", 12.5},
      {"12.5" + std::string(4000, '0'), 12.5},
      {"1" + std::string(308, '0'), 1e308},
      {"1" + std::string(309, '0'), kInf},
      {"0." + std::string(323, '0') + "3", 0x0.0000000000001p-1022},
      {"123456789012345678901234567890e-10", 0x1.56a95319d63e1p+63},
      {"1e-99999999999999999999999", 0.0},
      {"1e+99999999999999999999999", kInf},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60) + " (" + std::to_string(c.text.size()) +
                 " characters)");
    EXPECT_TRUE(SameDouble(c.expected, leading_decimal(c.text)));
    if (kExtendedLongDouble) {
      EXPECT_TRUE(SameDouble(c.expected, strtold_to_double(c.text)));
    }
  }
}

// Balances: the fees and the amount, added with a 64-bit mantissa.
TEST(ExtendedPrecisionTest, Sums) {
  static const struct {
    double amount;
    int whole;
    double expected;
  } kCases[] = {
      {12.5, -60, -47.5},
      {0.1, -5, -0x1.399999999999ap+2},
      {12.34, -15, -0x1.547ae147ae148p+1},
      {-0.0, 0, 0.0},  // the sum is taken: +0
      {0.0, 0, 0.0},
      {-0.0, -5, -5.0},
      {kInf, -5, kInf},
      {-kInf, 5, -kInf},
      {kNan, -5, kNan},
      // 2^64 - 4096 + 6145 = 2^64 + 2049: to 2^64 + 2048 at 64 bits, a tie
      // at 53 that goes to 2^64. Added in double: 2^64 + 4096.
      {0x1.ffffffffffffep+63, 6145, 0x1p+64},
      {0x1.ffffffffffffep+63, 6143, 0x1p+64},
      {0x1.ffffffffffffep+63, 6144, 0x1p+64},
      {0x1.ffffffffffffep+63, 8193, 0x1.0000000000001p+64},
      // 5 + 2^-51 + 2^-64 and 5 - 2^-51 - 2^-64: the 2^-64 is lost at 64
      // bits, leaving a tie that goes to even. Added in double: one unit
      // away from 5.
      {0x1.0008p-51, 5, 5.0},
      {0x1.0008p-51, -5, -5.0},
      // Just below 2^65, where the grid is finer.
      {0x1p+65, -2047, 0x1p+65},
      {0x1p+65, -2049, 0x1p+65},
      {0x1p+65, -4095, 0x1.fffffffffffffp+64},
      {DBL_MAX, 2147483647, DBL_MAX},
      {-DBL_MAX, -2147483647 - 1, -DBL_MAX},
      {0x1p-1074, -5, -5.0},
      {1e-300, 0, 1e-300},
  };
  for (const auto& c : kCases) {
    char trace[96];
    snprintf(trace, sizeof trace, "%a + %d", c.amount, c.whole);
    SCOPED_TRACE(trace);
    EXPECT_TRUE(SameDouble(c.expected, add_extended(c.amount, c.whole)));
    if (kExtendedLongDouble) {
      EXPECT_TRUE(SameDouble(c.expected, extended_sum(c.amount, c.whole)));
    }
  }
}

// Numbers made to lie on, or just beside, the points where one of the two
// roundings changes, across the whole range, in every shape: the
// conversion against strtold on the x87 format.
TEST(ExtendedPrecisionTest, SweepAgainstX87) {
  if (!kExtendedLongDouble) GTEST_SKIP() << kNoExtended;
  std::mt19937_64 random(20260101);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  const int kNudges[] = {0, 0, 1, 4, -1, -4, 20, -20, 1100, -1100};
  for (int i = 0; i < 30000; ++i) {
    // The power of two of the top bit: anywhere, below the least normal,
    // at the top, or among everyday amounts.
    int top;
    switch (pick(4)) {
      case 0:
        top = pick(2100) - 1076;
        break;
      case 1:
        top = -1077 + pick(58);
        break;
      case 2:
        top = 1023 - pick(2);
        break;
      default:
        top = pick(80) - 30;
        break;
    }
    uint64_t mantissa = random() | uint64_t{1} << 63;
    if (pick(4) == 0) mantissa |= ~uint64_t{0} << 11;  // all ones above
    // The bits the double drops: set to a tie, or one step beside it.
    int dropped = std::clamp(11 + std::max(0, -1022 - top), 1, 64);
    if (pick(4) != 0) {
      uint64_t low =
          dropped == 64 ? ~uint64_t{0} : (uint64_t{1} << dropped) - 1;
      uint64_t tie = uint64_t{1} << (dropped - 1);
      mantissa = (mantissa & ~low) | (tie + pick(3) - 1);
      mantissa |= uint64_t{1} << 63;
    }
    bool half = pick(2) == 0;
    int nudge = kNudges[pick(std::size(kNudges))];
    if (nudge == 0 && !half && pick(2) == 0) nudge = 1;
    auto shape = static_cast<Shape>(pick(3));
    std::string text = exact_text(mantissa, half, top - 63, nudge, shape);
    SCOPED_TRACE(text.substr(0, 80) + " (" + std::to_string(text.size()) +
                 " characters)");
    ASSERT_TRUE(SameDouble(strtold_to_double(text), leading_decimal(text)));
  }
}

// Decimal texts as they come: any digits, a point anywhere, exponents of
// any size, many digits.
TEST(ExtendedPrecisionTest, RandomTextsAgainstX87) {
  if (!kExtendedLongDouble) GTEST_SKIP() << kNoExtended;
  std::mt19937_64 random(20260102);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int i = 0; i < 30000; ++i) {
    int length = pick(8) == 0 ? 990 + pick(30) : 1 + pick(40);
    std::string text(pick(3) == 0 ? pick(30) : 0, '0');
    for (int d = 0; d < length; ++d) {
      text += static_cast<char>('0' + pick(10));
    }
    if (pick(2)) text.insert(pick(static_cast<int>(text.size()) + 1), ".");
    if (pick(3)) {
      int range = pick(2) ? 700 : 60;
      text.append(pick(2) ? "e" : "E")
          .append(std::to_string(pick(2 * range + 1) - range));
    }
    if (text == ".") continue;
    SCOPED_TRACE(text.substr(0, 80));
    ASSERT_TRUE(SameDouble(strtold_to_double(text), leading_decimal(text)));
  }
}

// Sums of a balance's two parts: amounts of every size, whole numbers
// that land near the halfway points of the amount's unit.
TEST(ExtendedPrecisionTest, SumsAgainstX87) {
  if (!kExtendedLongDouble) GTEST_SKIP() << kNoExtended;
  std::mt19937_64 random(20260103);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int i = 0; i < 200000; ++i) {
    double mantissa = static_cast<double>(random() >> 11);  // 53 bits
    int exponent = pick(4) == 0 ? pick(2100) - 1100 : pick(140) - 100;
    double amount = ldexp(mantissa, exponent - 52);
    if (pick(2)) amount = -amount;
    int whole;
    int unit = amount == 0 ? 0 : ilogb(amount) - 52;  // of its last bit
    if (unit >= 1 && unit <= 31 && pick(2)) {
      // Half a unit, and a little to either side of it.
      int64_t half = int64_t{1} << (unit - 1);
      int64_t offset = pick(9) - 4;
      whole = static_cast<int>((pick(2) ? half : -half) + offset);
    } else {
      whole = static_cast<int>(random());
      if (pick(2)) whole = whole % 100000 * 5;  // fees as they come
    }
    char trace[96];
    snprintf(trace, sizeof trace, "%a + %d", amount, whole);
    SCOPED_TRACE(trace);
    ASSERT_TRUE(
        SameDouble(extended_sum(amount, whole), add_extended(amount, whole)));
  }
}

}  // namespace
