// Menu command A: the dialogue that adds a node's record to the database.
#ifndef VEXLOR_ADD_COMMAND_H_
#define VEXLOR_ADD_COMMAND_H_

#include "console.h"
#include "record_prompts.h"

// Menu command A: asks for a record, with |look_up|'s help, and appends it
// to the database. On a terminal, a node number the database has already
// is shown with whose it is, and another record is added only after y.
void add_user(Console& console, const NodeLookup& look_up = nullptr);

#endif  // VEXLOR_ADD_COMMAND_H_
