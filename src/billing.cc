// Billing: the monthly fee, the months a payment reaches and a node's balance.

#include "billing.h"

#include "numbers.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters [pos, pos + count) of |text|, fewer where it is shorter.
std::string_view chars(std::string_view text, size_t pos, size_t count) {
  return pos < text.size() ? text.substr(pos, count) : std::string_view();
}

}  // namespace

namespace {

// The number in characters [pos, pos + count) of a date text. Digits alone,
// as in every date the program writes, are read directly: this runs four
// times for every row of the table.
int date_part(std::string_view date, size_t pos, size_t count) {
  if (pos + count <= date.size()) {
    int value = 0;
    size_t i = pos;
    for (; i < pos + count && is_digit(date[i]); ++i) {
      value = value * 10 + (date[i] - '0');
    }
    if (i == pos + count) return value;
  }
  return leading_integer(chars(date, pos, count));
}

}  // namespace

int months_paid_ahead(std::string_view current, std::string_view paid) {
  int current_year = date_part(current, 0, 4);
  int paid_year = date_part(paid, 0, 4);
  int current_month = date_part(current, 5, 2);
  int paid_month = date_part(paid, 5, 2);
  return (paid_year - current_year) * 12 + paid_month - current_month;
}

RowFields row_fields(const node_record& record) {
  return {record.node_number, record.sysop_name, record.date_paid,
          record.amount_paid};
}

double balance(const RowFields& row, std::string_view current_date) {
  int fees = monthly_fee * months_paid_ahead(current_date, row.date_paid);
  return add_extended(leading_decimal(row.amount_paid), fees);
}

double balance(const node_record& record, std::string_view current_date) {
  return balance(row_fields(record), current_date);
}
