// The balance table: one row per record with the node's balance, shown by
// T and written to the file "table" by F.
#ifndef VEXLOR_TABLE_H_
#define VEXLOR_TABLE_H_

#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>

#include "billing.h"
#include "database.h"
#include "output_file.h"
#include "text_file.h"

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

// Writes the table row of |row|, ending in |eol|.
void write_table_row(BlockWriter* out, const RowFields& row,
                     std::string_view current_date, std::string_view eol,
                     size_t node_width = kNodeColumnWidth);

// Opens the database as open_database() does, setting |*size|, and sets
// |*node_width| to the width of its node column, measured in a pass of its
// own since the header comes before the first row. With |visible|, as
// node_column_width() measures. Sets
// |*records|, when given, to the number of records.
FILE* open_measured_database(bool visible, bool* failed, int64_t* size,
                             size_t* node_width, size_t* records = nullptr);

// Writes the whole table for the database to |out|, lines ending in |eol|;
// |visible| shows the control characters of fields in visible notation
// (see visible_controls), for a terminal.
// Returns false when the database could not be read (reported): the table
// then lacks rows.
bool print_table(FILE* out, std::string_view eol, std::string_view current_date,
                 bool visible = false);

// The table a line at a time, for a screen that shows it a page at a
// time: calls |line| with the header, the rule and each row, without line
// ends, as print_table() writes them, and with each row the fields it
// comes from as stored (nullptr for the header and the rule). Returns
// false when the database could not be read (reported).
bool for_each_table_line(std::string_view current_date, bool visible,
                         const std::function<void(std::string_view line,
                                                  const RowFields* row)>& line);

// Menu command F: the table to the file "table", which is replaced only by
// a whole table. Returns whether it was, after reporting why not, and
// sets |*rows|, when given, to its number of rows.
bool print_table_to_file(std::string_view current_date, size_t* rows = nullptr);

#endif  // VEXLOR_TABLE_H_
