// Sums of money in whole cents, as the table shows them: what the books
// hold, so that a journal read by hledger or ledger and the table agree to
// the cent.
#ifndef VEXLOR_MONEY_H_
#define VEXLOR_MONEY_H_

#include <stdint.h>

#include <string>
#include <string_view>

using Cents = int64_t;

// The largest amount paid, in dollars, that the books count: beyond it
// (and for NaN and infinities) a stored amount counts as nothing, and sums
// of many stay far inside 64 bits.
inline constexpr double kMaxBookedDollars = 1e13;

// The cents the table shows for |value|: format_money's two roundings.
// False for NaN, infinities and magnitudes of 10^15 dollars or more.
bool shown_cents(double value, Cents* cents);

// What the amount-paid text of a record counts in the books: the cents the
// table shows for it, read as the table reads it; 0 for a text the table
// shows as no amount (nan, infinity) or one beyond kMaxBookedDollars.
Cents paid_cents(std::string_view amount_paid);

// The usual amount-paid text, at most 13 digits and two decimals ("25",
// "12.50", " -5"), in cents: the table shows it, and any whole number of
// dollars added to it, exactly. False for any other text.
bool exact_cents(std::string_view amount_paid, Cents* cents);

// Dollars with two decimals as the journal writes them: "$15.00",
// "$-0.05".
std::string format_dollars(Cents cents);
void append_dollars(std::string* out, Cents cents);

// Reads an amount in dollars: "$15.00", "$-15", "-$15.5", "$ 15.00", with
// at most two decimals. Sets |*length| to the bytes it took. False when
// |text| starts with no such amount, or one of kMaxBookedDollars or more.
bool parse_dollars(std::string_view text, Cents* cents, size_t* length);

#endif  // VEXLOR_MONEY_H_
