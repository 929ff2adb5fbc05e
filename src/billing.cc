#include "billing.h"

#include "answer_checks.h"
#include "numbers.h"

namespace {

bool is_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters [pos, pos + count) of |text|, fewer where it is shorter.
std::string_view chars(std::string_view text, size_t pos, size_t count) {
  return pos < text.size() ? text.substr(pos, count) : std::string_view();
}

}  // namespace

namespace {

// The first word of the next line, for a terminal: an empty line gives
// none. False when input ends first.
bool read_word_of_line(Console& console, std::string* word) {
  std::string line;
  if (!read_field_line(console, &line)) return false;
  size_t start = 0;
  while (start < line.size() && is_white(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !is_white(line[end])) ++end;
  *word = line.substr(start, end - start);
  return true;
}

// The next word of the input, white space and line ends skipped first, as
// a script types it. The white space after the word stays with the rest
// of the line, which the menu discards. False when input ends first.
bool read_next_word(Console& console, std::string* word) {
  int c;
  do {
    c = console.get_char();
  } while (c != EOF && is_white(c));
  if (c == EOF) return false;
  word->clear();
  while (c != EOF && !is_white(c)) {
    *word += static_cast<char>(c);
    c = console.get_char();
  }
  return true;
}

}  // namespace

void change_date(Console& console, std::string* current_date) {
  print(console, "\nThe computer things the date is " +
                     console.shown(*current_date) + ".\n");
  print(console, "\nPlease enter the current date: ");
  std::string word;
  if (console.editing()) {
    // On a terminal, Enter alone keeps the date.
    if (!read_word_of_line(console, &word) || word.empty()) return;
  } else if (!read_next_word(console, &word)) {
    return;
  }
  if (!is_calendar_date(word)) {
    print(console, kDateAgain);
    return;
  }
  *current_date = std::move(word);
}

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
  long double amount = leading_decimal(row.amount_paid);
  return static_cast<double>(fees + amount);
}

double balance(const node_record& record, std::string_view current_date) {
  return balance(row_fields(record), current_date);
}
