// Billing: the monthly fee, the balance of a node, the balance table and
// the receipts made from the template bill1.txt.
#ifndef VEXLOR_BILLING_H_
#define VEXLOR_BILLING_H_

#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "database.h"
#include "output_file.h"

inline constexpr int monthly_fee = 5;  // dollars
inline constexpr char kTableFile[] = "table";
inline constexpr char kTemplateFile[] = "bill1.txt";

// Menu command C: replaces |current_date| by a word the user types.
void change_date(Console& console, std::string* current_date);

// Whole months from |current| to |paid|, both date texts of which only the
// year (characters 0 to 3) and the month (5 and 6) are read. Negative when
// the payment lies in an earlier month.
int months_paid_ahead(std::string_view current, std::string_view paid);

// The fields of a record that its table row shows, where they lie.
struct RowFields {
  std::string_view node_number;
  std::string_view sysop_name;
  std::string_view date_paid;
  std::string_view amount_paid;
};

RowFields row_fields(const node_record& record);

// What the node has paid minus the fees of the months since its payment.
double balance(const RowFields& row, std::string_view current_date);
double balance(const node_record& record, std::string_view current_date);

// The width of the node column, in terminal columns, when every node number
// fits in it.
inline constexpr size_t kNodeColumnWidth = 10;

// The width of the node column for the records read from |in|: that of
// the longest node number, never less than kNodeColumnWidth. One table
// (T, F, or all receipts of one G) has one width, so no node number is
// cut and the rows stay aligned. With |visible|, node numbers are measured
// as visible_controls() shows them. Sets |*records|, when given, to the
// number of records.
size_t node_column_width(LineReader& in, bool visible = false,
                         size_t* records = nullptr);

// Writes the table's header and rule, each ending in |eol|.
void write_table_header(BlockWriter* out, std::string_view eol,
                        size_t node_width = kNodeColumnWidth);

// The header and rule as a text.
std::string table_header(std::string_view eol,
                         size_t node_width = kNodeColumnWidth);

// Writes the table row of |row|, ending in |eol|.
void write_table_row(BlockWriter* out, const RowFields& row,
                     std::string_view current_date, std::string_view eol,
                     size_t node_width = kNodeColumnWidth);

// The table row of |record| as a text.
std::string table_row(const node_record& record, std::string_view current_date,
                      std::string_view eol,
                      size_t node_width = kNodeColumnWidth);

// Writes the whole table for the database to |out|, lines ending in |eol|;
// |visible| shows the control characters of fields in visible notation
// (see visible_controls), for a terminal.
// Returns false when the database could not be read (reported): the table
// then lacks rows.
bool print_table(FILE* out, std::string_view eol, std::string_view current_date,
                 bool visible = false);

// Menu command F: the table to the file "table", which is replaced only by
// a whole table.
void print_table_to_file(std::string_view current_date);

// The receipt file name of a node, ".txt" after:
// - for a FidoNet address Z:N/F or Z:N/F.P (each part ASCII digits) with a
//   one-digit zone and a three-digit net, net and node run together:
//   "1:249/108" gives "249108.txt";
// - for any other address, net, "-" and node: "2:5020/1234.5" gives
//   "5020-1234.5.txt";
// - for any other text, the text without its characters 0, 1 and 5, made
//   a portable file name.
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
// disk, a read-only directory) stops the command.
void generate_receipts(std::string_view current_date);

#endif  // VEXLOR_BILLING_H_
