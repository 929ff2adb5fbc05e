// A payment booked in one step, without a dialogue: vexlor --pay. The
// checks are M's: the amount as M takes it, and exactly one record with
// the node number.
#ifndef VEXLOR_PAYMENT_H_
#define VEXLOR_PAYMENT_H_

#include <stddef.h>

#include <string>
#include <string_view>

#include "books.h"
#include "database.h"

struct Payment {
  enum Outcome {
    kBooked,       // the database holds it, and the books when kept
    kUnjournaled,  // the database holds it; the journal could not take it
    kNoSuchNode,
    kSeveral,  // |records| records have the node number
    kFailed,   // nothing booked; reported
  } outcome = kFailed;
  size_t records = 0;
  node_record record;  // as saved, for kBooked and kUnjournaled
};

// Adds |amount| (checked by the caller) to what the one record of |node|
// has paid, as M adds it, holding the database lock from the look-up to
// the rewrite; with |books|, books it there on |today|, described by
// |note|, and then renews the fees.
Payment pay_node(const std::string& node, std::string_view amount,
                 std::string_view note, const Books* books,
                 std::string_view today);

#endif  // VEXLOR_PAYMENT_H_
