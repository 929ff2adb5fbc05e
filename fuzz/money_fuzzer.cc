// format_money of any double agrees with a reference that works on the
// exact decimal expansion of the value ("%.1100f" prints every digit a
// double has), and its text has the shape of "%6.2f": at least six
// characters, right-aligned, a sign only when negative, two decimals.
//
// The input is either the eight bytes of a double, or a text read by
// leading_decimal, which reaches amounts such as 2.675 whose rounding is
// the delicate part.
//
// The value also becomes a balance: add_extended of it and fees taken from
// the input's last four bytes, which where long double is the x87 format
// must equal the processor's own sum with its 64-bit mantissa, and whose
// money text must agree with the reference too.
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "numbers.h"

namespace {

// Adds one at |digits[pos]|, carrying to the left; digits[0] must be a
// spare '0'.
void round_up_at(std::string* digits, size_t pos) {
  while ((*digits)[pos] == '9') (*digits)[pos--] = '0';
  ++(*digits)[pos];
}

std::string reference_money(double value) {
  std::string text;
  if (isnan(value)) {
    text = "nan";
  } else if (isinf(value)) {
    text = value < 0 ? "-infinity" : "infinity";
  } else {
    static char exact[1500];
    snprintf(exact, sizeof exact, "%.1100f", fabs(value));
    // One spare leading digit for carries; drop the point.
    std::string digits = "0" + std::string(exact);
    size_t point = digits.find('.');
    digits.erase(point, 1);
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && first + 16 < digits.size()) {
      // 16 significant digits, half up by the 17th digit.
      bool up = digits[first + 16] >= '5';
      for (size_t i = first + 16; i < digits.size(); ++i) digits[i] = '0';
      if (up) round_up_at(&digits, first + 15);
    }
    // Two decimals, by the third decimal alone.
    bool up = digits[point + 2] >= '5';
    digits.resize(point + 2);
    if (up) round_up_at(&digits, point + 1);
    size_t start = std::min(digits.find_first_not_of('0'), point - 1);
    text = digits.substr(start, point - start) + "." + digits.substr(point);
    if (signbit(value)) text = "-" + text;
  }
  if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
  return text;
}

bool has_money_shape(const std::string& text) {
  if (text.size() < 6) return false;
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos || (start > 0 && text.size() > 6)) {
    return false;
  }
  std::string_view body(text.data() + start, text.size() - start);
  if (body == "nan" || body == "infinity" || body == "-infinity") return true;
  if (body.front() == '-') body.remove_prefix(1);
  size_t point = body.find('.');
  return point != std::string_view::npos && point > 0 &&
         body.size() == point + 3 &&
         body.find_first_not_of("0123456789.") == std::string_view::npos &&
         body.find('.', point + 1) == std::string_view::npos;
}

bool same(double a, double b) {
  if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
  return a == b && signbit(a) == signbit(b);
}

void check_money(double value) {
  std::string text = format_money(value);
  FUZZ_CHECK(has_money_shape(text));
  FUZZ_CHECK(text == reference_money(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  double value;
  if (data[0] == 'b' && size == 1 + sizeof value) {
    memcpy(&value, data + 1, sizeof value);
  } else {
    value = leading_decimal(
        std::string_view(reinterpret_cast<const char*>(data), size));
  }
  check_money(value);

  int32_t whole = 0;
  if (size >= sizeof whole) {
    memcpy(&whole, data + size - sizeof whole, sizeof whole);
  }
  double balance = add_extended(value, whole);
  if constexpr (LDBL_MANT_DIG == 64) {
    FUZZ_CHECK(same(
        balance, static_cast<double>(whole + static_cast<long double>(value))));
  }
  check_money(balance);
  return 0;
}
