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

// The receipt file name of a node, ".txt" after:
// - for a FidoNet address Z:N/F or Z:N/F.P (each part ASCII digits) with a
//   one-digit zone and a three-digit net, net and node run together:
//   "1:249/108" gives "249108.txt";
// - for any other address, net, "-" and node: "2:5020/1234.5" gives
//   "5020-1234.5.txt";
// - for any other text, the text without its characters 0, 1 and 5
//   (counting from 0), made a portable file name.
std::string receipt_file_name(std::string_view node_number);

// |name| as a file name of the working directory that every platform can
// hold, adjusted the same way everywhere so that one database gives the
// same receipts on each: "/", "\", control characters and the characters
// Windows forbids (<>:"|?*) become "_", and so do dots and spaces that end
// the name; a Windows device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0
// to LPT9, in any case, before the first dot) gets a "_" after it.
std::string portable_file_name(std::string name);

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
