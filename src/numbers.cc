// Numbers read from and written to the texts of a record.

#include "numbers.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "ascii.h"

// The arithmetic below builds doubles from their bits and relies on
// IEEE 754 rounding; it needs nothing of long double, so amounts read and
// print the same on every processor.
static_assert(std::numeric_limits<double>::is_iec559 &&
                  std::numeric_limits<double>::digits == 53,
              "doubles are IEEE 754 binary64");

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

// 5^0 to 5^27, all below 2^63.
constexpr auto kPow5 = [] {
  std::array<uint64_t, 28> powers{};
  uint64_t power = 1;
  for (uint64_t& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}();

// ---------------------------------------------------------------------------
// Exact unsigned integers, wide enough for every value the conversions
// below meet. The widest are the digits of a long decimal number (at most
// 1001, 3,326 bits) and such digits made 68 bits longer than the power of
// five they are divided by (at most 5^1331, 3,091 bits).

struct Natural {
  static constexpr int kLimbs = 112;
  std::array<uint32_t, kLimbs> limb{};  // least significant first
  int size = 0;                         // the top limb is never 0
};

// Stops the program where a bound worked out below were wrong, rather than
// write past the end.
void check_capacity(int size) {
  if (size > Natural::kLimbs) abort();
}

void trim(Natural* n) {
  while (n->size > 0 && n->limb[n->size - 1] == 0) --n->size;
}

Natural natural(uint64_t value) {
  Natural n;
  n.limb[0] = static_cast<uint32_t>(value);
  n.limb[1] = static_cast<uint32_t>(value >> 32);
  n.size = 2;
  trim(&n);
  return n;
}

// n = n * factor + addend.
void multiply_add(Natural* n, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (int i = 0; i < n->size; ++i) {
    uint64_t product = uint64_t{n->limb[i]} * factor + carry;
    n->limb[i] = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    check_capacity(n->size + 1);
    n->limb[n->size++] = static_cast<uint32_t>(carry);
  }
}

// n = floor(n / divisor); true when that dropped a remainder.
bool divide(Natural* n, uint32_t divisor) {
  uint64_t remainder = 0;
  for (int i = n->size - 1; i >= 0; --i) {
    uint64_t current = remainder << 32 | n->limb[i];
    n->limb[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim(n);
  return remainder != 0;
}

constexpr int kPow5PerLimb = 13;  // 5^13 < 2^32

void multiply_pow5(Natural* n, int64_t count) {
  for (; count > 0; count -= kPow5PerLimb) {
    multiply_add(
        n, static_cast<uint32_t>(kPow5[std::min<int64_t>(count, kPow5PerLimb)]),
        0);
  }
}

// n = floor(n / 5^count); true when that dropped a remainder.
bool divide_pow5(Natural* n, int64_t count) {
  bool inexact = false;
  for (; count > 0; count -= kPow5PerLimb) {
    inexact |= divide(n, static_cast<uint32_t>(
                             kPow5[std::min<int64_t>(count, kPow5PerLimb)]));
  }
  return inexact;
}

void shift_left(Natural* n, int64_t bits) {
  if (n->size == 0 || bits <= 0) return;
  int limbs = static_cast<int>(bits / 32);
  int rest = static_cast<int>(bits % 32);
  check_capacity(n->size + limbs + 1);
  n->limb[n->size + limbs] = 0;
  for (int i = n->size - 1; i >= 0; --i) {
    uint64_t wide = uint64_t{n->limb[i]} << rest;
    n->limb[i + limbs + 1] |= static_cast<uint32_t>(wide >> 32);
    n->limb[i + limbs] = static_cast<uint32_t>(wide);
  }
  std::fill_n(n->limb.begin(), limbs, 0u);
  n->size += limbs + 1;
  trim(n);
}

int bit_length(const Natural& n) {
  if (n.size == 0) return 0;
  return 32 * (n.size - 1) +
         static_cast<int>(std::bit_width(n.limb[n.size - 1]));
}

bool bit(const Natural& n, int64_t position) {
  if (position < 0 || position >= 32 * int64_t{n.size}) return false;
  return (n.limb[position / 32] >> (position % 32)) & 1;
}

// Whether any bit below |position| is set.
bool any_below(const Natural& n, int64_t position) {
  int64_t whole =
      std::min<int64_t>(std::max<int64_t>(position, 0) / 32, n.size);
  for (int64_t i = 0; i < whole; ++i) {
    if (n.limb[i] != 0) return true;
  }
  int64_t rest = position - 32 * whole;
  return whole < n.size && rest > 0 &&
         (n.limb[whole] & ((uint32_t{1} << rest) - 1)) != 0;
}

// The 64 bits of |n| from |position| (>= 0) up; those beyond its top are 0.
uint64_t bits_from(const Natural& n, int64_t position) {
  auto limb = [&n](int64_t i) -> uint64_t {
    return i < n.size ? n.limb[static_cast<size_t>(i)] : 0;
  };
  int64_t index = position / 32;
  int rest = static_cast<int>(position % 32);
  uint64_t low = limb(index) | limb(index + 1) << 32;
  if (rest == 0) return low;
  return low >> rest | limb(index + 2) << (64 - rest);
}

// n = floor(n / 2^bits); true when that dropped a set bit.
bool shift_right(Natural* n, int64_t bits) {
  if (bits <= 0) return false;
  bool inexact = any_below(*n, bits);
  int64_t length = bit_length(*n);
  Natural shifted;
  for (int64_t from = bits; from < length; from += 64) {
    uint64_t word = bits_from(*n, from);
    shifted.limb[shifted.size++] = static_cast<uint32_t>(word);
    shifted.limb[shifted.size++] = static_cast<uint32_t>(word >> 32);
  }
  trim(&shifted);
  *n = shifted;
  return inexact;
}

// ---------------------------------------------------------------------------
// Rounding: first to a 64-bit mantissa, as the x87 extended format holds a
// number, then to double. The exponent range of the first step is taken as
// unbounded: where the extended format would underflow or overflow, the
// double is 0 or infinite all the same.

// mantissa * 2^exponent, the mantissa's top bit set (or all 0).
struct Extended {
  uint64_t mantissa;
  int64_t exponent;
};

// n * 2^exponent rounded to 64 bits, to nearest, ties to even; |inexact|
// says that the exact value lies a little above n * 2^exponent.
Extended round_to_extended(const Natural& n, int64_t exponent, bool inexact) {
  if (n.size == 0) return {0, 0};
  int64_t low = bit_length(n) - 64;  // the lowest bit kept
  if (low <= 0) {
    // Whatever |inexact| stands for lies below the last bit: less than
    // half of it.
    return {bits_from(n, 0) << -low, exponent + low};
  }
  uint64_t mantissa = bits_from(n, low);
  bool half = bit(n, low - 1);
  bool beyond = inexact || any_below(n, low - 1);
  if (half && (beyond || (mantissa & 1) != 0) && ++mantissa == 0) {
    mantissa = uint64_t{1} << 63;
    ++low;
  }
  return {mantissa, exponent + low};
}

double from_bits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// x rounded to double, to nearest, ties to even, with subnormal numbers and
// infinity as the double has them.
double to_double(Extended x) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  if (x.mantissa == 0) return 0;
  int64_t top = x.exponent + 63;  // the power of two of the top bit
  if (top > 1023) return kInfinity;
  int64_t dropped = 11 + std::max<int64_t>(0, -1022 - top);
  if (dropped > 64) return 0;  // below half the least subnormal
  uint64_t kept = dropped == 64 ? 0 : x.mantissa >> dropped;
  uint64_t rest =
      dropped == 64 ? x.mantissa : x.mantissa & ((uint64_t{1} << dropped) - 1);
  uint64_t half = uint64_t{1} << (dropped - 1);
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  const uint64_t kHidden = uint64_t{1} << 52;
  if (top < -1022) {
    // Subnormal: the bits are the value in units of 2^-1074; rounding up
    // to 2^52 of them makes the least normal number, as it should.
    return from_bits(kept);
  }
  if (kept == 2 * kHidden) {  // rounding carried into a new bit
    kept = kHidden;
    if (++top > 1023) return kInfinity;
  }
  return from_bits(static_cast<uint64_t>(top + 1023) << 52 | (kept - kHidden));
}

// ---------------------------------------------------------------------------
// Decimal text to double.

// Digits kept of a long number. Every number at which a rounding to 64
// bits changes, within the double range, has at most 816 significant
// digits, so the digits after the 1000th only tell whether the number
// lies a little above those kept.
constexpr int kMaxDigits = 1000;

// The value of an exponent's optional sign and digits, held within +-10^17:
// far beyond where any number becomes 0 or infinite, and beyond the count
// of digits any text can hold, which an exponent may make up for.
int64_t exponent_value(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  const int64_t kLimit = 100000000000000000;
  int64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  return negative ? -value : value;
}

// A decimal number as digits * 10^exponent, with |count| significant
// digits in |digits|.
struct Decimal {
  Natural digits;
  int count = 0;
  int64_t exponent = 0;
};

// The number scanned by decimal_length. Digits after the first kMaxDigits
// are dropped; when any of them is not 0, a 1 takes their place, one
// place further down, which rounds the same.
Decimal read_decimal(std::string_view number) {
  Decimal d;
  uint32_t chunk = 0;  // up to nine digits not yet in d.digits
  int chunk_digits = 0;
  bool fraction = false;
  bool dropped = false;
  size_t i = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    char c = number[i];
    if (c == '.') {
      fraction = true;
    } else if (d.count == 0 && c == '0') {
      if (fraction) --d.exponent;
    } else if (d.count < kMaxDigits) {
      chunk = chunk * 10 + static_cast<uint32_t>(c - '0');
      if (++chunk_digits == 9) {
        multiply_add(&d.digits, 1000000000, chunk);
        chunk = 0;
        chunk_digits = 0;
      }
      ++d.count;
      if (fraction) --d.exponent;
    } else {
      dropped = dropped || c != '0';
      if (!fraction) ++d.exponent;
    }
  }
  multiply_add(&d.digits, static_cast<uint32_t>(kPow10[chunk_digits]), chunk);
  if (dropped) {
    multiply_add(&d.digits, 10, 1);
    ++d.count;
    --d.exponent;
  }
  if (i < number.size()) d.exponent += exponent_value(number.substr(i + 1));
  return d;
}

// The exact value of a decimal number (as scanned by decimal_length),
// rounded to 64 bits and then to double.
double evaluate_decimal(std::string_view number) {
  Decimal d = read_decimal(number);
  // 10^(count - 1 + exponent) <= value < 10^(count + exponent).
  if (d.count == 0 || d.count + d.exponent <= -330) return 0;
  if (d.count - 1 + d.exponent >= 310) {
    return std::numeric_limits<double>::infinity();
  }
  // 10^e = 5^e * 2^e.
  if (d.exponent >= 0) {
    multiply_pow5(&d.digits, d.exponent);
    return to_double(round_to_extended(d.digits, d.exponent, false));
  }
  // Divided by 5^j, enough bits first for a quotient of at least 68:
  // log2(5) < 2.322.
  int64_t j = -d.exponent;
  int64_t shift =
      std::max<int64_t>(0, 70 - bit_length(d.digits) + j * 2322 / 1000);
  shift_left(&d.digits, shift);
  bool inexact = divide_pow5(&d.digits, j);
  return to_double(round_to_extended(d.digits, -j - shift, inexact));
}

// Up to 10^4 as doubles.
constexpr double kPow10Double[] = {1, 10, 100, 1000, 10000};

// significand / 10^k (k <= 19, significand > 0) rounded to 64 bits: the
// quotient by 5^k (below 2^45) of the significand moved to the top of a
// 128-bit number, 65 bits or more, then rounded.
Extended divide_exactly(uint64_t significand, int k) {
  int shift = std::countl_zero(significand);
  uint64_t top = significand << shift;
  uint64_t divisor = kPow5[k];
  uint64_t high = top / divisor;
  uint64_t remainder = top % divisor;
  // The low word, 16 bits at a time: remainder < 2^45 leaves room.
  uint64_t low = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t part = remainder << 16;
    low = low << 16 | part / divisor;
    remainder = part % divisor;
  }
  int dropped = 64 - std::countl_zero(high);  // bits of |low| below the 64
  uint64_t mantissa =
      dropped == 64 ? high : high << (64 - dropped) | low >> dropped;
  bool half = (low >> (dropped - 1) & 1) != 0;
  bool beyond = remainder != 0 ||
                (dropped > 1 && (low & (~uint64_t{0} >> (65 - dropped))) != 0);
  if (half && (beyond || (mantissa & 1) != 0) && ++mantissa == 0) {
    mantissa = uint64_t{1} << 63;
    ++dropped;
  }
  return {mantissa, dropped - 64 - shift - k};
}

// The usual amount, up to 19 digits with an optional point, in one scan:
// the table reads one a row. False for any other text.
bool simple_decimal(std::string_view text, double* value) {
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
  int k = std::max(fraction_digits, 0);
  if (significand < (uint64_t{1} << 53) && k <= 4) {
    // One rounding, of a number at least 2^-53 / 5^4 of its size away from
    // any halfway point between two doubles that it is not: more than the
    // 2^-64 by which the rounding to 64 bits could move it. The two
    // roundings then agree.
    *value = static_cast<double>(significand) / kPow10Double[k];
  } else {
    *value = significand == 0 ? 0 : to_double(divide_exactly(significand, k));
  }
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
  if (simple_decimal(text, &value)) {
    // the usual amount
  } else if (size_t length = decimal_length(text); length > 0) {
    value = evaluate_decimal(text.substr(0, length));
  } else if (starts_with_word(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (starts_with_word(text, "inf")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    return 0.0;
  }
  return negative ? -value : value;
}

double add_extended(double amount, int whole) {
  double addend = whole;
  double sum = amount + addend;
  if (!isfinite(sum)) return sum;
  // The exact error of |sum| (Knuth's two-sum).
  double addend_part = sum - amount;
  double amount_part = sum - addend_part;
  double error = (amount - amount_part) + (addend - addend_part);
  if (error == 0) return sum;  // exact: both roundings keep it
  // The exact sum is sum + error, |error| at most half a unit of |sum|.
  // Rounded to 64 bits, |error| becomes a multiple of |grid|, 2^-11 of
  // that unit; |sum| is an even multiple of it, so a tie goes to even by
  // the multiple alone. The last addition rounds to double. (Just below a
  // power of two the grid is half as wide, but there |sum|, the power, is
  // the answer either way: it is even, and no error reaches past the
  // half.)
  double grid = ldexp(1.0, ilogb(sum) - 63);
  return sum + nearbyint(error / grid) * grid;
}

namespace {

constexpr uint64_t kSmallest16Digits = kPow10[15];

// The product of two 64-bit numbers, in two halves.
struct Wide {
  uint64_t high;
  uint64_t low;
};

Wide multiply(uint64_t a, uint64_t b) {
  uint64_t a_low = a & 0xffffffff;
  uint64_t a_high = a >> 32;
  uint64_t b_low = b & 0xffffffff;
  uint64_t b_high = b >> 32;
  uint64_t low_low = a_low * b_low;
  uint64_t high_low = a_high * b_low;
  uint64_t low_high = a_low * b_high;
  uint64_t middle =
      (low_low >> 32) + (high_low & 0xffffffff) + (low_high & 0xffffffff);
  return {
      a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
      middle << 32 | (low_low & 0xffffffff)};
}

// floor(w / 2^shift) for 0 <= shift < 128, and whether the fraction
// dropped is a half or more. False when the integer exceeds 64 bits.
bool shift_right(Wide w, int shift, uint64_t* integer, bool* half_or_more) {
  if (shift == 0) {
    *integer = w.low;
    *half_or_more = false;
    return w.high == 0;
  }
  if (shift < 64) {
    *integer = w.low >> shift | w.high << (64 - shift);
    *half_or_more = (w.low >> (shift - 1) & 1) != 0;
    return w.high >> shift == 0;
  }
  *integer = w.high >> (shift - 64);
  *half_or_more =
      shift == 64 ? w.low >> 63 != 0 : (w.high >> (shift - 65) & 1) != 0;
  return true;
}

// The integer part of m * 2^q * 10^k, and whether its fraction is a half or
// more, computed exactly. False when the integer part exceeds 64 bits.
bool scale_exactly(uint64_t m, int q, int k, uint64_t* integer,
                   bool* half_or_more) {
  // Balances below 10^15 or so: 10^k = 5^k * 2^k, where m * 5^k takes two
  // 64-bit words and 2^(q + k) is a shift to the right.
  int shift = q + k;
  if (k >= 0 && k < static_cast<int>(kPow5.size()) && shift <= 0 &&
      shift > -128) {
    return shift_right(multiply(m, kPow5[k]), -shift, integer, half_or_more);
  }
  // Any other: floor(2 * m * 5^k * 2^(q + k)) in full, whose lowest bit is
  // the half. Each floor taken on the way leaves the last one unchanged.
  Natural n = natural(m);
  if (k > 0) multiply_pow5(&n, k);
  if (shift + 1 >= 0) {
    shift_left(&n, shift + 1);
  } else {
    shift_right(&n, -(shift + 1));
  }
  if (k < 0) divide_pow5(&n, -k);
  if (bit_length(n) > 65) return false;
  *integer = bits_from(n, 1);
  *half_or_more = bit(n, 0);
  return true;
}

// |x| (> 0, finite) rounded half up to 16 significant digits: the digits as
// an integer of 16 digits, and the power of ten of the first digit.
void sixteen_digits(double x, uint64_t* digits, int* exponent) {
  int binary_exponent;
  double fraction = frexp(x, &binary_exponent);
  auto m = static_cast<uint64_t>(ldexp(fraction, 53));
  int q = binary_exponent - 53;  // x = m * 2^q exactly
  // log10(2) times the binary exponent is the decimal one, or one more;
  // the loop mends it. Scaling by ten more or less moves the integer by a
  // factor of ten, so it ends.
  int e = static_cast<int>(floor((binary_exponent - 1) * 0.30102999566398120));
  for (;;) {
    uint64_t integer;
    bool half_or_more;
    if (!scale_exactly(m, q, 15 - e, &integer, &half_or_more) ||
        integer >= kPow10[16]) {
      ++e;
      continue;
    }
    if (integer < kSmallest16Digits) {
      --e;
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
