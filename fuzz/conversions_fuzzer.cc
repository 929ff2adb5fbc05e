// leading_integer and leading_decimal on arbitrary text agree with
// references built on the C library's own scanners, which the program's
// code does not use for scanning:
// - leading_integer: the digits after the white space and sign, reduced
//   modulo 2^32 from the last 32 digits (10^32 is a multiple of 2^32);
// - leading_decimal: strtold on the same text, except that the number
//   grammar is narrower (no hexadecimal: "0x1" is the number 0); the value
//   is within one unit in the last place of strtod's direct rounding.
// Each input is checked as text, and as the digits of a number built from
// its bytes.
#include <ctype.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "numbers.h"

namespace {

// After white space and one optional sign: where the number starts, and
// whether the sign was "-".
const char* skip_sign(const char* p, bool* negative) {
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  *negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  return p;
}

int reference_integer(const std::string& text) {
  bool negative;
  const char* digits = skip_sign(text.c_str(), &negative);
  size_t count = strspn(digits, "0123456789");
  size_t first = count > 32 ? count - 32 : 0;
  unsigned __int128 value = 0;
  for (size_t i = first; i < count; ++i) value = value * 10 + (digits[i] - '0');
  uint32_t low = static_cast<uint32_t>(value);
  if (negative) low = 0u - low;
  int32_t result;
  memcpy(&result, &low, sizeof result);
  return result;
}

bool starts_hex(const char* p) {
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

double reference_decimal(const std::string& text) {
  bool negative;
  const char* number = skip_sign(text.c_str(), &negative);
  if (starts_hex(number)) return negative ? -0.0 : 0.0;
  char* end;
  long double value = strtold(text.c_str(), &end);
  if (end == text.c_str()) return 0.0;  // no number: +0, whatever the sign
  return static_cast<double>(value);
}

bool same(double a, double b) {
  if (isnan(a) || isnan(b))
    return isnan(a) && isnan(b) && signbit(a) == signbit(b);
  return a == b && signbit(a) == signbit(b);
}

void check(std::string_view text) {
  // Both conversions stop at a NUL, as the C library's do.
  std::string c_text = c_string(text);

  FUZZ_CHECK(leading_integer(text) == reference_integer(c_text));

  double value = leading_decimal(text);
  FUZZ_CHECK(same(value, reference_decimal(c_text)));
  bool negative;
  const char* number = skip_sign(c_text.c_str(), &negative);
  if (isfinite(value) && value != 0 && !starts_hex(number)) {
    // Two roundings, through the 64-bit mantissa, may differ from one by
    // a unit in the last place, never more.
    double direct = strtod(c_text.c_str(), nullptr);
    FUZZ_CHECK(value == direct || nextafter(direct, value) == value);
  }
}

// A number of up to 25 digits with a point and an exponent around the
// range of exact powers of ten, built from the bytes: random text seldom
// lands on the rounding boundaries there.
std::string make_number(FuzzedDataProvider& input) {
  std::string text = input.ConsumeBool() ? "-" : "";
  int digits = input.ConsumeIntegralInRange(1, 25);
  int point = input.ConsumeIntegralInRange(0, digits);
  for (int i = 0; i < digits; ++i) {
    if (i == point) text += '.';
    text += static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
  }
  return text + "e" + std::to_string(input.ConsumeIntegralInRange(-60, 60));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider input(data, size);
  check(make_number(input));
  return 0;
}
