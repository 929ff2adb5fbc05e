// The answers of the books on the command line: --pay, --history, --received
// and --arrears.

#include "books_command.h"

#include <errno.h>
#include <time.h>

#include <string>

#include "answer_checks.h"
#include "billing.h"
#include "database.h"
#include "database_place.h"
#include "errors.h"
#include "menu.h"
#include "numbers.h"
#include "payment.h"
#include "platform.h"
#include "record_prompts.h"
#include "reports.h"
#include "utf8.h"

namespace {

// |text| as the screen may show it: control characters visible on a
// terminal.
std::string shown(FILE* out, std::string_view text) {
  // On a terminal the text goes through visible_controls(), so a node number cannot send control
  // characters to the screen; piped or redirected output gets the bytes unchanged.
  return is_terminal(stream_descriptor(out)) ? visible_controls(text)
                                             : std::string(text);
}

// Says in one line that an answer needs the books.
int no_books() {
  fprintf(stderr, "vexlor: no books kept ([journal] in %s)\n", kSettingsFile);
  return 2;
}

// Every command ends here, so a write to |out| that failed, such as on a full disk or a closed
// pipe, turns any status into 2. The stream may leave errno at 0, and EIO is reported then.
int finish(FILE* out, int status) {
  if (fflush(out) == 0 && !ferror(out)) return status;
  report_error("standard output", errno != 0 ? errno : EIO);
  return 2;
}

// Each command takes the date once and passes it on, so the check of the books, the booking and
// the balance it prints all use one day.
std::string today() { return format_date(time(nullptr)); }

}  // namespace

// An empty directory under [journal] puts the books beside the database, wherever
// locate_database() finds it.
std::optional<Books> configured_books(const Settings& settings) {
  if (!settings.journal) return std::nullopt;
  Books books;
  books.directory = settings.journal->directory.empty()
                        ? locate_database().directory
                        : settings.journal->directory;
  return books;
}

// Without [journal] there is nothing to check, and that counts as success.
bool start_books(const std::optional<Books>& books, std::string_view today) {
  return !books || check_books(*books, today);
}

int pay_command(const Settings& settings, std::string_view node,
                std::string_view amount, std::string_view note, FILE* out) {
  if (amount.empty() || !is_dollar_amount(amount)) {
    fprintf(stderr,
            "vexlor: --pay: %s is no amount in dollars, such as 25 or 12.50\n",
            quoted_name(amount).c_str());
    return 2;
  }
  std::optional<Books> books = configured_books(settings);
  std::string date = today();
  // The result is not used: a failed check has already been reported, and the payment is tried
  // anyway.
  start_books(books, date);
  Payment payment = pay_node(std::string(node), amount, note,
                             books ? &*books : nullptr, date);
  // kFailed prints nothing here and returns 2. Only kBooked and kUnjournaled fall through to print
  // the new totals.
  switch (payment.outcome) {
    case Payment::kNoSuchNode:
      fprintf(stderr, "vexlor: --pay: no record has the node number %s\n",
              quoted_name(node).c_str());
      return 2;
    case Payment::kSeveral:
      fprintf(stderr,
              "vexlor: --pay: %zu records have the node number %s; nothing "
              "was booked\n",
              payment.records, quoted_name(node).c_str());
      return 2;
    case Payment::kFailed:
      return 2;
    case Payment::kBooked:
    case Payment::kUnjournaled:
      break;
  }
  // The total paid is the leading decimal of the stored amount, and the balance is taken as of
  // |date|, the same day the payment was booked.
  std::string line = shown(out, payment.record.node_number) + ": paid " +
                     dollars(leading_decimal(payment.record.amount_paid)) +
                     " in all, balance " +
                     dollars(balance(payment.record, date)) + "\n";
  fputs(line.c_str(), out);
  // A status of 1 means the database holds the payment but the journal lacks it; the next start
  // books the difference.
  return finish(out, payment.outcome == Payment::kBooked ? 0 : 1);
}

int history_command(const Settings& settings, std::string_view node,
                    FILE* out) {
  std::optional<Books> books = configured_books(settings);
  if (!books) return no_books();
  // The report is printed even when the check failed; only the exit status shows the failure, as
  // 2.
  bool checked = start_books(books, today());
  int status = print_history(*books, node, out);
  return checked ? status : 2;
}

int received_command(const Settings& settings, std::string_view month,
                     FILE* out) {
  std::string date = today();
  // The default month is the first seven characters of the date, so "2026-12-17" gives "2026-12".
  std::string which = month.empty() ? date.substr(0, 7) : std::string(month);
  if (!is_month(which)) {
    fprintf(stderr, "vexlor: --received: %s is no month YYYY-MM\n",
            quoted_name(which).c_str());
    return 2;
  }
  std::optional<Books> books = configured_books(settings);
  if (!books) return no_books();
  bool checked = start_books(books, date);
  int status = print_received(*books, which, out);
  return checked ? status : 2;
}

int arrears_command(const Settings& settings, std::string_view months,
                    FILE* out) {
  int count = 3;
  if (!months.empty()) {
    // At most five digits keeps std::stoi within int. "0" and "00" give 0, and so does any other
    // text, so count < 1 rejects them all.
    bool digits = months.size() <= 5 &&
                  months.find_first_not_of("0123456789") == std::string::npos;
    count = digits ? std::stoi(std::string(months)) : 0;
    if (count < 1) {
      fprintf(stderr, "vexlor: --arrears: %s is no number of months\n",
              quoted_name(months).c_str());
      return 2;
    }
  }
  std::string date = today();
  // Arrears are read from the database itself, so the books are optional here. Without [journal],
  // start_books() returns true.
  bool checked = start_books(configured_books(settings), date);
  int64_t size;
  bool failed = false;
  // A missing database leaves |db| null without setting |failed|, and print_arrears() then gets a
  // null file.
  FILE* db = open_database(&size, &failed);
  if (failed) return 2;
  int status = print_arrears(db, size, count, date, out);
  if (db != nullptr) fclose(db);
  return checked ? status : 2;
}
