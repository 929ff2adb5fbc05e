// Sums of money in whole cents, as the table shows them.

#include "money.h"

#include <math.h>

#include "numbers.h"

namespace {

constexpr double kMaxShownDollars = 1e15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cents of format_money's text: optional spaces and "-", digits, a
// point and two digits.
Cents cents_of_money_text(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  bool negative = text[i] == '-';
  if (negative) ++i;
  Cents cents = 0;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) cents = cents * 10 + (text[i] - '0');
  }
  return negative ? -cents : cents;
}

// The usual amount, "25" or "12.50", without a detour through double: an
// optional sign, at most 13 digits and at most two decimals, followed by
// nothing that would continue a number. The table shows such a text as
// exactly these cents. False for any other text.
bool exact_cents_of(std::string_view text, Cents* cents) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  Cents value = 0;
  size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
  }
  size_t decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++decimals) {
      value = value * 10 + (text[i] - '0');
    }
  }
  if (digits + decimals == 0 || digits > 13 || decimals > 2) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == '.')) {
    return false;
  }
  for (; decimals < 2; ++decimals) value *= 10;
  *cents = negative ? -value : value;
  return true;
}

}  // namespace

bool exact_cents(std::string_view amount_paid, Cents* cents) {
  return exact_cents_of(amount_paid, cents);
}

bool shown_cents(double value, Cents* cents) {
  if (!isfinite(value) || fabs(value) >= kMaxShownDollars) return false;
  // A whole number of cents is shown as it is; format_money's fast path
  // takes the same values.
  double scaled = value * 100;
  if (fabs(scaled) < 1e14 && scaled == nearbyint(scaled)) {
    *cents = static_cast<Cents>(scaled);
    return true;
  }
  *cents = cents_of_money_text(format_money(value));
  return true;
}

Cents paid_cents(std::string_view amount_paid) {
  Cents cents;
  if (exact_cents_of(amount_paid, &cents)) return cents;
  double value = leading_decimal(amount_paid);
  if (!(fabs(value) < kMaxBookedDollars)) return 0;
  return shown_cents(value, &cents) ? cents : 0;
}

void append_dollars(std::string* out, Cents cents) {
  out->push_back('$');
  if (cents < 0) out->push_back('-');
  // Built from the right; the magnitude of INT64_MIN is taken unsigned.
  uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents)
                                 : static_cast<uint64_t>(cents);
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* begin = end;
  *--begin = static_cast<char>('0' + magnitude % 10);
  *--begin = static_cast<char>('0' + magnitude / 10 % 10);
  *--begin = '.';
  magnitude /= 100;
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  out->append(begin, end);
}

std::string format_dollars(Cents cents) {
  std::string text;
  append_dollars(&text, cents);
  return text;
}

bool parse_dollars(std::string_view text, Cents* cents, size_t* length) {
  size_t i = 0;
  bool negative = false;
  auto sign = [&] {
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      negative = text[i++] == '-';
    }
  };
  sign();
  if (i >= text.size() || text[i] != '$') return false;
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (!negative) sign();
  Cents value = 0;
  size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
    if (digits == 13) return false;
    value = value * 10 + (text[i] - '0');
  }
  size_t decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++decimals) {
      if (decimals == 2) return false;
      value = value * 10 + (text[i] - '0');
    }
  }
  if (digits + decimals == 0) return false;
  for (; decimals < 2; ++decimals) value *= 10;
  *cents = negative ? -value : value;
  *length = i;
  return true;
}
