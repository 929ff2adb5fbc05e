#include "numbers.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>

static_assert(LDBL_MANT_DIG == 64,
              "amounts are evaluated with a 64-bit mantissa (x87 long double)");

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// True when |text| starts with |word|, letters in any case.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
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
  if (size_t length = decimal_length(text); length > 0) {
    // strtold reads exactly the prefix scanned above: the program never
    // sets a locale, so the decimal point is always ".".
    std::string number(text.substr(0, length));
    value = static_cast<double>(strtold(number.c_str(), nullptr));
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

// Decimal digits of |x| (> 0, finite) rounded half up to 16 significant
// digits, and the power of ten of the first digit.
void sixteen_digits(double x, std::string* digits, int* exponent) {
  // 25 significant digits decide the rounding unless the tail after the
  // 16th digit looks like an exact half; then print every digit (a double
  // has at most 767 significant ones).
  char buffer[1100];
  snprintf(buffer, sizeof buffer, "%.24e", x);
  std::string_view tail(buffer + 17, 9);  // digits 17 to 25
  if (tail == "500000000" || tail == "499999999") {
    snprintf(buffer, sizeof buffer, "%.1000e", x);
  }
  std::string_view text(buffer);
  size_t e = text.find('e');
  *exponent = atoi(buffer + e + 1);
  std::string all;
  all += text[0];
  all.append(text.substr(2, e - 2));
  // Rounding at the 25th digit cannot carry into the 17th here.
  bool half_or_more = all[16] >= '5';
  digits->assign(all, 0, 16);
  if (half_or_more) {
    int i = 15;
    while (i >= 0 && (*digits)[i] == '9') (*digits)[i--] = '0';
    if (i >= 0) {
      ++(*digits)[i];
    } else {
      digits->insert(digits->begin(), '1');
      digits->pop_back();
      ++*exponent;
    }
  }
}

std::string pad_left(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string format_money(double value) {
  const size_t kWidth = 6;
  bool negative = signbit(value);
  if (isnan(value)) return pad_left("nan", kWidth);
  if (isinf(value))
    return pad_left(negative ? "-infinity" : "infinity", kWidth);
  double x = fabs(value);
  // Fixed-point digits of x scaled by 100, before the final rounding digit.
  std::string digits;
  int exponent = 0;
  if (x != 0) sixteen_digits(x, &digits, &exponent);
  // Place the 16 digits around the point: integer part, then decimals.
  std::string integer, decimals;
  if (x == 0) {
    integer = "0";
  } else if (exponent >= 0) {
    size_t int_digits = static_cast<size_t>(exponent) + 1;
    if (int_digits >= digits.size()) {
      integer = digits + std::string(int_digits - digits.size(), '0');
    } else {
      integer = digits.substr(0, int_digits);
      decimals = digits.substr(int_digits);
    }
  } else {
    integer = "0";
    decimals = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  decimals.resize(std::max<size_t>(decimals.size(), 3), '0');
  // Two decimals, rounded by the third alone.
  std::string number = integer + decimals.substr(0, 2);
  if (decimals[2] >= '5') {
    int i = static_cast<int>(number.size()) - 1;
    while (i >= 0 && number[i] == '9') number[i--] = '0';
    if (i >= 0) {
      ++number[i];
    } else {
      number.insert(number.begin(), '1');
    }
  }
  number.insert(number.size() - 2, ".");
  if (negative) number.insert(0, "-");
  return pad_left(number, kWidth);
}

std::string format_amount(double value) {
  if (isnan(value)) return "nan";
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}
