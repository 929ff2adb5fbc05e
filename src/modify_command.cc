// Menu command M: the dialogue that books a payment to a node's records.

#include "modify_command.h"

#include <string>
#include <vector>

#include "billing.h"
#include "database.h"
#include "menu.h"
#include "numbers.h"
#include "progress.h"
#include "record_prompts.h"
#include "rewrite.h"

namespace {

// The amount a record has paid after |typed| is added, as stored.
std::string total_after(const node_record& record, std::string_view typed) {
  return format_amount(leading_decimal(typed) +
                       leading_decimal(record.amount_paid));
}

// M through a pipe: the whole record again, as typed, the amount added.
bool retype_record(Console& console, node_record* record) {
  std::string old_amount = record->amount_paid;
  if (!prompt_record(console, record)) return false;
  record->amount_paid = total_after(*record, old_amount);
  return true;
}

// A later date paid drops the fees of the months before it from what the
// node owes: said before it is saved, since an M that only books a payment
// keeps the date paid.
void say_months_dropped(Console& console, std::string_view old_date,
                        std::string_view new_date) {
  int months = months_paid_ahead(old_date, new_date);
  if (months <= 0) return;
  print(console, "This drops " +
                     count_of(static_cast<size_t>(months), "month", "months") +
                     " of fees (" +
                     dollars(static_cast<double>(monthly_fee) * months) +
                     ").\n");
}

// After M on a terminal has saved: the total and balance of each record
// saved, |saved| telling which of |records| were.
void say_saved(Console& console, const std::vector<node_record>& records,
               const std::vector<bool>& saved, std::string_view current_date) {
  std::string text;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!saved[i]) continue;
    text += records.size() == 1
                ? std::string("Saved: ")
                : "Saved record " + std::to_string(i + 1) + " of " +
                      std::to_string(records.size()) + ": ";
    text += "paid " + dollars(leading_decimal(records[i].amount_paid)) +
            ", balance " + dollars(balance(records[i], current_date)) + ".\n";
  }
  print(console, text);
}

// M on a terminal: the record shown, each field filled in with what it
// holds, the amount a payment to add, and the result shown before it is
// saved. Sets |*save| when the user wants it saved.
bool book_payment(Console& console, node_record* record, size_t number,
                  size_t count, std::string_view current_date, bool* save,
                  std::string* note) {
  std::string where;
  if (count > 1) {
    where = "Record " + std::to_string(number) + " of " +
            std::to_string(count) + ": ";
  }
  double paid = leading_decimal(record->amount_paid);
  print(console, where + record_line(console, *record) + ", paid " +
                     dollars(paid) + ", date paid " +
                     console.shown(record->date_paid) + ", balance " +
                     dollars(balance(*record, current_date)) + "\n");
  node_record changed = *record;
  const size_t amount = field_index(&node_record::amount_paid);
  if (!ask_fields(console, &changed, 0, amount, record)) return false;
  // What was paid stays, and the amount typed is a payment added to it.
  print(console, "The amount typed is added to the " + dollars(paid) +
                     " paid so far.\n");
  if (!ask_fields(console, &changed, amount, amount + 1, nullptr)) {
    return false;
  }
  // With the books kept, a payment may say what it was, for them.
  if (note != nullptr && !changed.amount_paid.empty()) {
    print(console, "Note (Enter for none): ");
    if (!read_field_line(console, note)) return false;
  }
  changed.amount_paid = total_after(*record, changed.amount_paid);
  say_months_dropped(console, record->date_paid, changed.date_paid);
  std::string question =
      "New total " + dollars(leading_decimal(changed.amount_paid)) +
      ", balance " + dollars(balance(changed, current_date)) + ". Save? (Y/n) ";
  for (;;) {
    print(console, question);
    std::string answer;
    if (!read_field_line(console, &answer)) return false;
    *save = answer.empty() || answer == "y" || answer == "Y";
    if (*save || answer == "n" || answer == "N") break;
  }
  if (*save) *record = changed;
  return true;
}

}  // namespace

void modify_record(Console& console, std::string_view current_date,
                   const Books* books) {
  if (!can_rewrite(console)) return;
  std::string node;
  if (!ask_node(console, "\nWhat node to modify? ", &node)) return;
  // Through a pipe, a database this copy may not change is refused here,
  // as it always was, so that the answers that follow are not taken.
  if (!console.editing() && !can_open_for_rewrite()) return;
  std::vector<node_record> records;
  if (!read_node_records(node, &records)) return;
  if (records.empty()) {
    print(console, kNoSuchNode);
    return;
  }
  // No lock is held while the user answers.
  std::vector<node_record> changed = records;
  std::vector<bool> saved(changed.size(), true);
  std::vector<std::string> notes(records.size());
  bool any = false;
  for (size_t i = 0; i < changed.size(); ++i) {
    bool save = true;
    bool answered = console.editing()
                        ? book_payment(console, &changed[i], i + 1,
                                       changed.size(), current_date, &save,
                                       books != nullptr ? &notes[i] : nullptr)
                        : retype_record(console, &changed[i]);
    if (!answered) return;
    saved[i] = save;
    any = any || save;
  }
  if (!any) {
    print(console, "Nothing was saved.\n");
    return;
  }
  NodeRewrite done = NodeRewrite::kFailed;
  change_and_book(books, format_date(time(nullptr)),
                  "the database was left unchanged",
                  [&](std::vector<RecordChange>* changes) {
                    size_t next = 0;
                    done = rewrite_node(node, &records, [&](node_record* r) {
                      *r = changed[next++];
                      return RecordAction::kKeep;
                    });
                    if (done != NodeRewrite::kDone) return false;
                    for (size_t i = 0; i < records.size(); ++i) {
                      changes->emplace_back(&records[i], &changed[i], notes[i]);
                    }
                    return true;
                  });
  if (done == NodeRewrite::kNoSuchNode) print(console, kNoSuchNode);
  // A person is told what was saved; a script gets the bytes it always did.
  if (done == NodeRewrite::kDone && console.editing()) {
    say_saved(console, changed, saved, current_date);
  }
}
