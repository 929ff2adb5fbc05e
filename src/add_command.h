// Menu command A: the dialogue that adds a node's record to the database.
#ifndef VEXLOR_ADD_COMMAND_H_
#define VEXLOR_ADD_COMMAND_H_

#include "books.h"
#include "console.h"
#include "record_prompts.h"

// Menu command A: asks for a record, with |look_up|'s help, and appends it
// to the database, and with |books| its amount paid, if any, to the books.
// On a terminal, a node number the database has already is shown with
// whose it is, and another record is added only after y.
void add_user(Console& console, const NodeLookup& look_up = nullptr,
              const Books* books = nullptr);

#endif  // VEXLOR_ADD_COMMAND_H_
