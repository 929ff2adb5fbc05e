// Menu command M: the dialogue that books a payment to a node's records.
#ifndef VEXLOR_MODIFY_COMMAND_H_
#define VEXLOR_MODIFY_COMMAND_H_

#include <string_view>

#include "books.h"
#include "console.h"

// Menu command M: asks anew for every record with the node number typed,
// adding the amount it had to the amount typed. When there is none, says
// so and touches no file. On a terminal it books a payment: each record
// is shown, with its balance as of |current_date|, its fields are filled
// in, and the new total is shown before it is saved; with |books|, an
// amount is followed by a note for them. The answers are read with no
// lock held; a record that another copy changed meanwhile is not saved,
// and the user is told. With |books| the payments, refunds and changed
// node numbers go in them.
void modify_record(Console& console, std::string_view current_date,
                   const Books* books = nullptr);

#endif  // VEXLOR_MODIFY_COMMAND_H_
