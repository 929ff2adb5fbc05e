// Checks of what a user types at a prompt, made where it is typed.

#include "answer_checks.h"

#include <algorithm>
#include <iterator>

namespace {

// Every index passed to this helper is guarded by the caller's length check, so `text[pos]` here
// is never out of range.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits text[pos, pos + count), all digits.
int digits_value(std::string_view text, size_t pos, size_t count) {
  int value = 0;
  // Assumes every character is a digit, as is_calendar_date checks first: "2026" gives 2, 20, 202,
  // 2026.
  for (size_t i = pos; i < pos + count; ++i) value = value * 10 + text[i] - '0';
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 are leap years, 1900 is not.
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // Needs month in 1..12, since kDays is read at month - 1.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// How many digits start text[pos...].
size_t digit_run(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

}  // namespace

bool is_calendar_date(std::string_view text) {
  // The length test comes first, so indices 4, 7 and up to 9 below are in range.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // The eight digit positions of YYYY-MM-DD, skipping the hyphens at 4 and 7.
  constexpr size_t kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9};
  if (!std::all_of(std::begin(kDigits), std::end(kDigits),
                   [&](size_t i) { return is_digit(text[i]); })) {
    return false;
  }
  int year = digits_value(text, 0, 4);
  int month = digits_value(text, 5, 2);
  int day = digits_value(text, 8, 2);
  // The && chain stops before days_in_month unless the month is 1 to 12, keeping its table read in
  // range.
  return year >= 1900 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

bool is_dollar_amount(std::string_view text) {
  // An empty answer passes, meaning no payment.
  if (text.empty()) return true;
  size_t pos = text[0] == '-' || text[0] == '+' ? 1 : 0;
  size_t whole = digit_run(text, pos);
  pos += whole;
  // Digits to the end pass only if there is at least one, so a lone "-" or "+" fails.
  if (pos == text.size()) return whole > 0;
  if (text[pos] != '.') return false;
  size_t cents = digit_run(text, pos + 1);
  // ".5" passes with no whole digits, "12." fails for want of cents, and "1.2.3" fails because
  // text remains after the cents.
  return cents >= 1 && cents <= 2 && pos + 1 + cents == text.size();
}
