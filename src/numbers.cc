#include "numbers.h"

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <limits>

#include "ascii.h"

static_assert(LDBL_MANT_DIG == 64,
              "amounts are evaluated with a 64-bit mantissa (x87 long double)");

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when |text| starts with |word|, letters in any case.
bool starts_with_word(std::string_view text, std::string_view word) {
  return starts_ignoring_case(text, word);
}

size_t skip_white(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  return i;
}

size_t skip_digits(std::string_view text, size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// Length of the decimal number (digits, point, exponent) at the start of
// |text|, or 0 when there is none.
size_t decimal_length(std::string_view text) {
  size_t int_end = skip_digits(text, 0);
  size_t end = int_end;
  bool digits = int_end > 0;
  if (end < text.size() && text[end] == '.') {
    size_t frac_end = skip_digits(text, end + 1);
    digits = digits || frac_end > end + 1;
    end = frac_end;
  }
  if (!digits) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t i = end + 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_end = skip_digits(text, i);
    if (exp_end > i) end = exp_end;
  }
  return end;
}

// 10^0 to 10^27: exact in a 64-bit mantissa, since 5^27 < 2^64.
constexpr int kExactPowers = 28;
constexpr auto kPow10Long = [] {
  std::array<long double, kExactPowers> powers{};
  long double power = 1;
  for (long double& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The value of an exponent's optional sign and digits, held within
// +-100000, far beyond where any number becomes 0 or infinite.
int exponent_value(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  int value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), 100000);
  }
  return negative ? -value : value;
}

// The exact value of a decimal number (as scanned by decimal_length),
// rounded once to long double.
long double evaluate_decimal(std::string_view number) {
  // Most amounts have few digits: their significand and power of ten are
  // both exact in long double, so one multiplication or division rounds
  // the exact value once, as strtold would.
  uint64_t significand = 0;
  int digits = 0;
  int exponent = 0;
  size_t i = 0;
  bool fraction = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      fraction = true;
      continue;
    }
    if (fraction) --exponent;
    if (significand == 0 && number[i] == '0') continue;
    if (++digits > 19) break;
    significand = significand * 10 + static_cast<uint64_t>(number[i] - '0');
  }
  if (digits <= 19 && significand == 0) return 0;
  if (i < number.size() && digits <= 19) {
    exponent += exponent_value(number.substr(i + 1));
  }
  if (digits <= 19 && exponent > -kExactPowers && exponent < kExactPowers) {
    long double value = significand;
    return exponent >= 0 ? value * kPow10Long[exponent]
                         : value / kPow10Long[-exponent];
  }
  // strtold reads exactly the prefix scanned: the program never sets a
  // locale, so the decimal point is always ".".
  return strtold(std::string(number).c_str(), nullptr);
}

// The usual amount, digits with an optional point, at most 19 digits and
// no exponent after them, in one scan: the table reads one a row. Its
// value is evaluate_decimal's, computed the same way. False for any other
// text.
bool simple_decimal(std::string_view text, long double* value) {
  uint64_t significand = 0;
  int digits = 0;
  int fraction_digits = -1;  // none before the point is met
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (is_digit(c)) {
      significand = significand * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (c == '.' && fraction_digits < 0) {
      fraction_digits = 0;
    } else {
      break;
    }
  }
  if (digits == 0 || digits > 19) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return false;
  *value = static_cast<long double>(significand);
  if (fraction_digits > 0) *value /= kPow10Long[fraction_digits];
  return true;
}

}  // namespace

int leading_integer(std::string_view text) {
  size_t i = skip_white(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps like the 32-bit accumulator it stands for,
  // without undefined behaviour on absurdly long digit runs.
  unsigned value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10u + static_cast<unsigned>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

double leading_decimal(std::string_view text) {
  text.remove_prefix(skip_white(text));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value;
  long double simple;
  if (simple_decimal(text, &simple)) {
    value = static_cast<double>(simple);
  } else if (size_t length = decimal_length(text); length > 0) {
    value = static_cast<double>(evaluate_decimal(text.substr(0, length)));
  } else if (starts_with_word(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (starts_with_word(text, "inf")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    return 0.0;
  }
  return negative ? -value : value;
}

namespace {

using uint128 = unsigned __int128;

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};
constexpr uint64_t kSmallest16Digits = kPow10[15];

// base^0 to base^(N - 1).
template <size_t N>
constexpr std::array<uint128, N> powers_of(unsigned base) {
  std::array<uint128, N> powers{};
  uint128 power = 1;
  for (uint128& p : powers) {
    p = power;
    power *= base;
  }
  return powers;
}

// 5^0 to 5^55, and 10^0 to 10^38: all that fit in 128 bits.
constexpr auto kPow5 = powers_of<56>(5);
constexpr auto kPow10Wide = powers_of<39>(10);

// The integer part of m * 2^q * 10^k, and whether its fraction is a half or
// more, computed exactly. False when 128 bits are not enough, or when the
// integer part exceeds 64 bits.
bool scale_exactly(uint64_t m, int q, int k, uint64_t* integer,
                   bool* half_or_more) {
  uint128 value;
  if (k >= 0) {
    if (k > 27) return false;  // m * 5^k must fit in 128 bits
    // m * 10^k * 2^q = m * 5^k * 2^(q + k)
    uint128 scaled = m * kPow5[k];
    int shift = q + k;
    if (shift >= 0) {
      if (shift > 10) return false;
      value = scaled << shift;
      *half_or_more = false;
    } else {
      if (-shift >= 127) return false;
      value = scaled >> -shift;
      uint128 fraction = scaled & ((uint128(1) << -shift) - 1);
      *half_or_more = fraction >= (uint128(1) << (-shift - 1));
    }
  } else {
    if (-k > 38 || q < 0 || q > 74) return false;
    uint128 numerator = uint128(m) << q;
    uint128 denominator = kPow10Wide[-k];
    value = numerator / denominator;
    *half_or_more = (numerator % denominator) * 2 >= denominator;
  }
  if (value >> 64) return false;
  *integer = static_cast<uint64_t>(value);
  return true;
}

// The same rounding through printf, for magnitudes beyond 128 bits: 25
// significant digits decide it unless the tail after the 16th digit looks
// like an exact half; then every digit is printed (a double has at most 767
// significant ones).
void sixteen_digits_printed(double x, uint64_t* digits, int* exponent) {
  char buffer[1100];
  snprintf(buffer, sizeof buffer, "%.24e", x);
  std::string_view tail(buffer + 17, 9);  // digits 17 to 25
  if (tail == "500000000" || tail == "499999999") {
    snprintf(buffer, sizeof buffer, "%.1000e", x);
  }
  // "d.ddd...e+XX": glibc prints the exact value correctly rounded, and
  // rounding at the 25th digit cannot carry into the 17th unless the tail
  // looked like a half.
  uint64_t value = static_cast<uint64_t>(buffer[0] - '0');
  for (int i = 2; i < 17; ++i) value = value * 10 + (buffer[i] - '0');
  if (buffer[17] >= '5') ++value;
  *exponent = static_cast<int>(strtol(strchr(buffer, 'e') + 1, nullptr, 10));
  if (value == kPow10[16]) {
    value = kSmallest16Digits;
    ++*exponent;
  }
  *digits = value;
}

// |x| (> 0, finite) rounded half up to 16 significant digits: the digits as
// an integer of 16 digits, and the power of ten of the first digit.
void sixteen_digits(double x, uint64_t* digits, int* exponent) {
  int binary_exponent;
  double fraction = frexp(x, &binary_exponent);
  uint64_t m = static_cast<uint64_t>(ldexp(fraction, 53));
  int q = binary_exponent - 53;  // x = m * 2^q exactly
  // log10(2) times the binary exponent is the decimal one, or one more;
  // the range check below mends it.
  int e = static_cast<int>(floor((binary_exponent - 1) * 0.30102999566398120));
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t integer;
    bool half_or_more;
    if (!scale_exactly(m, q, 15 - e, &integer, &half_or_more)) break;
    if (integer < kSmallest16Digits) {
      --e;
      continue;
    }
    if (integer >= kPow10[16]) {
      ++e;
      continue;
    }
    if (half_or_more) ++integer;
    if (integer == kPow10[16]) {
      integer = kSmallest16Digits;
      ++e;
    }
    *digits = integer;
    *exponent = e;
    return;
  }
  sixteen_digits_printed(x, digits, exponent);
}

// |x| (>= 0, finite) in hundredths, the hundredths rounded by the
// thousandths digit of the 16-digit form alone: |cents| followed by
// |zeros| zeros, for magnitudes beyond 64 bits.
void hundredths(double x, uint64_t* cents, int* zeros) {
  *zeros = 0;
  // The usual balance is a whole number of cents: when 100 * x rounds to
  // an integer r below 1e14, x lies within 1.2e-16 * x of r / 100, which
  // has at most 14 digits. Its 16-digit form then differs from r / 100 by
  // less than 0.0002, and the second rounding brings that back to r: a
  // form just below r / 100 ends in ...999 and rounds up. Zero lands here
  // too.
  double scaled = x * 100;
  if (scaled < 1e14) {
    auto whole = static_cast<uint64_t>(scaled);
    if (static_cast<double>(whole) == scaled) {
      *cents = whole;
      return;
    }
  }
  uint64_t digits;
  int exponent;
  sixteen_digits(x, &digits, &exponent);
  int last = exponent - 15;  // the power of ten of the last digit
  if (last >= -2) {
    *cents = digits;
    *zeros = last + 2;
    return;
  }
  int dropped = -2 - last;  // digits below the hundredths
  *cents = dropped <= 19 ? digits / kPow10[dropped] : 0;
  uint64_t thousandths =
      dropped - 1 <= 19 ? digits / kPow10[dropped - 1] % 10 : 0;
  if (thousandths >= 5) ++*cents;
}

// Writes the decimal digits of |value| to the end of the buffer ending at
// |end|; returns where they begin.
char* digits_before(char* end, uint64_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

void append_money(std::string* out, double value) {
  const size_t kWidth = 6;
  bool negative = signbit(value);
  std::string_view special;
  if (isnan(value)) special = "nan";
  if (isinf(value)) special = negative ? "-infinity" : "infinity";
  if (!special.empty()) {
    if (special.size() < kWidth) out->append(kWidth - special.size(), ' ');
    out->append(special);
    return;
  }
  uint64_t cents;
  int zeros;
  hundredths(fabs(value), &cents, &zeros);
  if (zeros <= 2) {  // 16 digits and two zeros stay below 2^64
    cents *= kPow10[zeros];
    zeros = 0;
  }
  if (zeros > 0) {  // beyond 64 bits: the cents are among the zeros
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* begin = digits_before(end, cents);
    if (negative) out->push_back('-');
    out->append(begin, end);
    out->append(static_cast<size_t>(zeros - 2), '0');
    out->append(".00");
    return;
  }
  // Built from the right in a buffer on the stack and appended at once: a
  // balance is formatted for every row of the table.
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* begin = digits_before(end - 3, cents / 100);
  end[-1] = static_cast<char>('0' + cents % 10);
  end[-2] = static_cast<char>('0' + cents / 10 % 10);
  end[-3] = '.';
  if (negative) *--begin = '-';
  while (end - begin < static_cast<ptrdiff_t>(kWidth)) *--begin = ' ';
  out->append(begin, end);
}

std::string format_money(double value) {
  std::string text;
  append_money(&text, value);
  return text;
}

std::string format_amount(double value) {
  if (isnan(value)) return "nan";
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}
