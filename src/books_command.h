// The answers of the books on the command line: vexlor --pay, --history,
// --received and --arrears, each a start of the program of its own, and
// the start of the books that every start with [journal] makes.
#ifndef VEXLOR_BOOKS_COMMAND_H_
#define VEXLOR_BOOKS_COMMAND_H_

#include <stdio.h>

#include <optional>
#include <string_view>

#include "books.h"
#include "settings.h"

// The books that |settings| keep: none without [journal]; in its
// directory, or else in the database's.
std::optional<Books> configured_books(const Settings& settings);

// At a start with |books|: opens or checks them (see check_books()) as of
// the clock's |today|. False after a failure, which is reported.
bool start_books(const std::optional<Books>& books, std::string_view today);

// vexlor --pay NODE AMOUNT [NOTE]: books the payment and writes the node's
// new total paid and balance to |out|. Returns 0 when booked, 1 when booked
// but the journal could not take it, 2 when nothing was booked.
int pay_command(const Settings& settings, std::string_view node,
                std::string_view amount, std::string_view note, FILE* out);

// vexlor --history NODE, --received [YYYY-MM], --arrears [MONTHS]: 0, or 2
// on trouble. An empty |month| or |months| is the default: the current
// month, 3 months.
int history_command(const Settings& settings, std::string_view node, FILE* out);
int received_command(const Settings& settings, std::string_view month,
                     FILE* out);
int arrears_command(const Settings& settings, std::string_view months,
                    FILE* out);

#endif  // VEXLOR_BOOKS_COMMAND_H_
