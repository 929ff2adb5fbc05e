// A payment booked in one step, without a dialogue: vexlor --pay.

#include "payment.h"

#include <vector>

#include "numbers.h"
#include "rewrite.h"

Payment pay_node(const std::string& node, std::string_view amount,
                 std::string_view note, const Books* books,
                 std::string_view today) {
  Payment payment;
  std::vector<node_record> records;
  bool unjournaled = false;
  // One turn of the lock from the look-up to the journal: no other copy
  // changes the record in between.
  bool booked = change_and_book(
      books, today, "nothing was booked",
      [&](std::vector<RecordChange>* changes) {
        if (!read_node_records(node, &records)) return false;
        payment.records = records.size();
        if (records.size() != 1) {
          payment.outcome =
              records.empty() ? Payment::kNoSuchNode : Payment::kSeveral;
          return false;
        }
        payment.record = records[0];
        payment.record.amount_paid = format_amount(
            leading_decimal(amount) + leading_decimal(records[0].amount_paid));
        NodeRewrite done =
            rewrite_node(node, &records, [&](node_record* record) {
              *record = payment.record;
              return RecordAction::kKeep;
            });
        if (done != NodeRewrite::kDone) return false;
        changes->emplace_back(records.data(), &payment.record,
                              std::string(note));
        return true;
      },
      &unjournaled);
  if (booked) {
    payment.outcome = unjournaled ? Payment::kUnjournaled : Payment::kBooked;
  }
  return payment;
}
