// Receipts: one text file per node, made from the template bill1.txt by G.
#ifndef VEXLOR_RECEIPTS_H_
#define VEXLOR_RECEIPTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "database.h"
#include "output_file.h"
#include "table.h"

// Writes the receipt of |record|: every template line copied, each marker
// line (%date, %address, %bbsname, %sysopname, %tableline) replaced.
void write_receipt(BlockWriter* out,
                   const std::vector<std::string>& template_lines,
                   const node_record& record, std::string_view current_date,
                   size_t node_width = kNodeColumnWidth);

// The receipt of |record| as a text.
std::string render_receipt(const std::vector<std::string>& template_lines,
                           const node_record& record,
                           std::string_view current_date,
                           size_t node_width = kNodeColumnWidth);

// Menu command G: one receipt file per record, each replaced only by a
// whole receipt. A failure that every later receipt would meet too (a full
// disk, a read-only directory) stops the command. With [netmail] in
// vexlor.ini it then posts each node's receipt as netmail to its sysop,
// after asking when |console| is a terminal; with [nodelist] too, only to
// nodes the nodelist lists and not as Down.
void generate_receipts(std::string_view current_date,
                       Console* console = nullptr);

#endif  // VEXLOR_RECEIPTS_H_
