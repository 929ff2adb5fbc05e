// The answers a coordinator asks for each month, without leaving the
// program: one node's payments, the money received in a month, the nodes
// behind with their fees. Each writes one line an item and a total line,
// control characters made visible on a terminal, and returns the exit
// status: 0, or 2 after reporting trouble in one line.
#ifndef VEXLOR_REPORTS_H_
#define VEXLOR_REPORTS_H_

#include <stdio.h>

#include <string_view>

#include "books.h"
#include "text_file.h"

// --history NODE: the transactions of |node|'s account, oldest first: the
// date, what the node paid by it, the note and what it had paid so far.
int print_history(const Books& books, std::string_view node, FILE* out);

// Whether |text| is a month written YYYY-MM, the year from 1900 to 9999.
bool is_month(std::string_view text);

// --received [YYYY-MM]: the money booked in |month| (YYYY-MM), the
// payments and, negative, the refunds: the transactions with cash.
int print_received(const Books& books, std::string_view month, FILE* out);

// --arrears [MONTHS]: every node number of the database, the first |size|
// bytes of |db| (none when it is null), that owes at least |months| fees
// as of |today|, the most owed first: its sysop and BBS (of its first
// record), its balance (of all its records) and the whole months it is
// behind.
int print_arrears(FILE* db, int64_t size, int months, std::string_view today,
                  FILE* out);

#endif  // VEXLOR_REPORTS_H_
