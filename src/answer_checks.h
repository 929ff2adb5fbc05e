// Checks of what a user types at a prompt, so that a slip (a stray Enter
// that shifts every later answer, "17.12.2026" for a date, "$10" for an
// amount) is caught where it is typed instead of billing a wrong balance.
// Stored files are never checked: a hand-edited record reads as it always
// did.
#ifndef VEXLOR_ANSWER_CHECKS_H_
#define VEXLOR_ANSWER_CHECKS_H_

#include <string_view>

// The lines that ask again after an answer failed its check.
inline constexpr char kDateAgain[] =
    "Please type the date as YYYY-MM-DD, such as 2026-12-17.\n";
inline constexpr char kAmountAgain[] =
    "Please type an amount in dollars, such as 25 or 12.50.\n";
inline constexpr char kNodeAgain[] = "Please type the node number.\n";

// A real calendar date written YYYY-MM-DD, the year from 1900 to 9999.
bool is_calendar_date(std::string_view text);

// Empty (no payment), or an optional sign, digits and at most one point
// with one or two digits after it: "25", "12.50", "-5", ".5".
bool is_dollar_amount(std::string_view text);

#endif  // VEXLOR_ANSWER_CHECKS_H_
