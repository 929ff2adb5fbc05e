// Menu command R: the dialogue that removes a node's records.
#ifndef VEXLOR_REMOVE_COMMAND_H_
#define VEXLOR_REMOVE_COMMAND_H_

#include <string_view>

#include "books.h"
#include "console.h"

// Menu command R: removes every record with the node number typed, and
// with |books| closes its account. When there is none, says so and
// touches no file: node_db.bak keeps the last real change. On a terminal
// it lists the records, with their balance as of |current_date|, and
// removes them only when the user says y.
void remove_user(Console& console, std::string_view current_date,
                 const Books* books = nullptr);

#endif  // VEXLOR_REMOVE_COMMAND_H_
