// The months as FidoNet's formats name them, in English and three letters:
// the date of a message ("05 Mar 26  12:00:00"), the date in a nodelist's
// first line ("Friday, May 2, 2014", read by its first three letters).
#ifndef VEXLOR_MONTH_NAMES_H_
#define VEXLOR_MONTH_NAMES_H_

#include <string_view>

#include "ascii.h"

inline constexpr std::string_view kMonthNames[12] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month, 1 to 12, whose name |word| starts with, in any letter case;
// 0 for none.
inline int month_number(std::string_view word) {
  for (int m = 0; m < 12; ++m) {
    if (starts_ignoring_case(word, kMonthNames[m])) return m + 1;
  }
  return 0;
}

#endif  // VEXLOR_MONTH_NAMES_H_
