// Numbers read from and written to the texts of a record. The readers take
// the longest leading part of a text that is a number and ignore the rest,
// so that any stored text has a value.
#ifndef VEXLOR_NUMBERS_H_
#define VEXLOR_NUMBERS_H_

#include <string>
#include <string_view>

// Skips white space, takes an optional sign and decimal digits. No digits
// give 0. Used on the year and month characters of a date text.
int leading_integer(std::string_view text);

// Skips white space, takes an optional sign, then a decimal number with an
// optional point and exponent, or NAN, INF or INFINITY in any case. The
// number is evaluated with a 64-bit mantissa and rounded to double. Text
// without a number gives +0.
double leading_decimal(std::string_view text);

// amount + whole, added with a 64-bit mantissa and rounded to double, as
// a balance is: the fees, a whole number of dollars, and the amount paid.
double add_extended(double amount, int whole);

// "%6.2f" of a balance, the two decimals taken in two roundings: first to
// 16 significant digits half up, then by the one digit after the second
// decimal alone. Infinities and NaN print as "infinity", "-infinity" and
// "nan".
std::string format_money(double value);

// Appends format_money(value) to |out|.
void append_money(std::string* out, double value);

// An amount as stored after a payment is booked: "%.15g" in the C locale,
// with NaN always "nan".
std::string format_amount(double value);

#endif  // VEXLOR_NUMBERS_H_
