// Receipts: one text file per node, made from the template bill1.txt by G.
#ifndef VEXLOR_RECEIPTS_H_
#define VEXLOR_RECEIPTS_H_

#include <string_view>

#include "receipt_netmail.h"
#include "settings.h"

// Menu command G: one receipt file per record, each replaced only by a
// whole receipt. A failure that every later receipt would meet too (a full
// disk, a read-only directory) stops the command. With [netmail] in
// |settings| it then posts each node's receipt as netmail to its sysop,
// after |confirm| says yes, when it is given; with [nodelist] too, only to
// nodes the nodelist lists and not as Down.
void generate_receipts(std::string_view current_date, const Settings& settings,
                       const NetmailConfirm& confirm = nullptr);

#endif  // VEXLOR_RECEIPTS_H_
