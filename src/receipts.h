// Receipts: one text file per node, made from the template bill1.txt by G.
#ifndef VEXLOR_RECEIPTS_H_
#define VEXLOR_RECEIPTS_H_

#include <string_view>

#include "receipt_netmail.h"
#include "settings.h"

// Menu command G: one receipt file per node number, each replaced only by
// a whole receipt; a node number of several records has one receipt,
// written at its last, with a row for each. A failure that every later
// receipt would meet too (a full disk, a read-only directory) stops the
// command. With [netmail] in |settings| it then posts each node's bill as
// netmail to its sysop, as mail_receipts() does, after |ask|.
void generate_receipts(std::string_view current_date, const Settings& settings,
                       const NetmailQuestions& ask = {});

#endif  // VEXLOR_RECEIPTS_H_
