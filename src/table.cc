// The balance table: one row per record with the node's balance.

#include "table.h"

#include <errno.h>

#include <algorithm>

#include "billing.h"
#include "errors.h"
#include "files.h"
#include "numbers.h"
#include "platform.h"
#include "utf8.h"

size_t node_column_width(LineReader& in, bool visible, size_t* records) {
  size_t width = kNodeColumnWidth;
  size_t count = 0;
  for_each_node_number(in, [&](std::string_view node) {
    ++count;
    std::string shown;
    if (visible) node = shown = visible_controls(node);
    // A character is never wider than its bytes are many.
    if (node.size() > width) width = std::max(width, utf8_width(node));
    return true;
  });
  if (records != nullptr) *records = count;
  return width;
}

namespace {

// The node column goes out through the writer itself: it is as wide as
// the longest node number, however long that is.
void write_node_column(BlockWriter* out, std::string_view text,
                       size_t node_width) {
  size_t used;
  out->append(text.substr(0, column_end(text, node_width, &used)));
  out->append(node_width + 1 - used, ' ');
}

}  // namespace

void write_table_header(BlockWriter* out, std::string_view eol,
                        size_t node_width) {
  write_node_column(out, "Node #", node_width);
  std::string* text = out->buffer();
  text->append("   ");
  append_column(text, "Sysop Name", 20, 19);
  text->append("   ");
  append_column(text, "Date Paid", 11, 10);
  text->append("   ");
  append_column(text, "Bal.", 5, 4);
  text->append(eol);
  text->append(79, '-');
  out->append(eol);
}

void write_table_row(BlockWriter* out, const RowFields& row,
                     std::string_view current_date, std::string_view eol,
                     size_t node_width) {
  write_node_column(out, row.node_number, node_width);
  // The rest of the row is short: laid out in the buffer at once, as this
  // runs for every record.
  size_t sysop_used;
  size_t date_used;
  std::string_view sysop =
      row.sysop_name.substr(0, column_end(row.sysop_name, 19, &sysop_used));
  std::string_view date =
      row.date_paid.substr(0, column_end(row.date_paid, 10, &date_used));
  size_t sysop_pad = 20 - sysop_used + 3;
  size_t date_pad = 11 - date_used + 1;
  std::string* text = out->buffer();
  size_t at = text->size();
  text->resize(at + 3 + sysop.size() + sysop_pad + date.size() + date_pad + 1);
  char* p = text->data() + at;
  p = std::fill_n(p, 3, ' ');
  p = std::copy(sysop.begin(), sysop.end(), p);
  p = std::fill_n(p, sysop_pad, ' ');
  p = std::copy(date.begin(), date.end(), p);
  p = std::fill_n(p, date_pad, ' ');
  *p = '$';
  append_money(text, balance(row, current_date));
  out->append(eol);
}

// Opens the database as open_database does and measures its node column
// in a pass of its own, since the header comes before the first row. A
// failed read is left to the pass that follows, which meets it again.
FILE* open_measured_database(bool visible, bool* failed, int64_t* size,
                             size_t* node_width, size_t* records) {
  *node_width = kNodeColumnWidth;
  FILE* db = open_database(size, failed);
  if (db == nullptr) return nullptr;
  LineReader in(db, *size);
  *node_width = node_column_width(in, visible, records);
  return db;
}

namespace {

// Calls |row| with the fields of each record of |in| as its table row
// shows them, with |visible| as print_table() takes it, and as stored.
// Then closes |db|, which |in| reads. Returns false when the database
// could not be read (reported).
template <typename RowFunction>
bool for_each_row(FILE* db, LineReader& in, bool visible, RowFunction row) {
  std::string_view fields[std::size(kRecordFields)];
  node_record spare;
  std::string shown[3];
  constexpr uint32_t kRowFields = field_bit(&node_record::node_number) |
                                  field_bit(&node_record::sysop_name) |
                                  field_bit(&node_record::date_paid) |
                                  field_bit(&node_record::amount_paid);
  while (read_record_fields(in, kRowFields, fields, &spare)) {
    const RowFields stored = {fields[field_index(&node_record::node_number)],
                              fields[field_index(&node_record::sysop_name)],
                              fields[field_index(&node_record::date_paid)],
                              fields[field_index(&node_record::amount_paid)]};
    RowFields shown_row = stored;
    if (visible) {
      shown_row.node_number = shown[0] = visible_controls(stored.node_number);
      shown_row.sysop_name = shown[1] = visible_controls(stored.sysop_name);
      shown_row.date_paid = shown[2] = visible_controls(stored.date_paid);
    }
    row(shown_row, stored);
  }
  fclose(db);
  int err = in.error();
  if (err != 0) report_error(kDatabaseFile, err);
  return err == 0;
}

// Writes the whole table for the database to |writer|, which keeps the
// failure of a write, and sets |*rows|, when given, to its number of rows.
// False when the database could not be read (reported).
bool write_table(BlockWriter* writer, std::string_view eol,
                 std::string_view current_date, bool visible,
                 size_t* rows = nullptr) {
  if (rows != nullptr) *rows = 0;
  bool failed = false;
  int64_t size;
  size_t node_width;
  FILE* db = open_measured_database(visible, &failed, &size, &node_width);
  if (failed) return false;
  write_table_header(writer, eol, node_width);
  if (db == nullptr) return true;
  LineReader in(db, size);
  return for_each_row(
      db, in, visible, [&](const RowFields& shown, const RowFields&) {
        write_table_row(writer, shown, current_date, eol, node_width);
        if (rows != nullptr) ++*rows;
      });
}

}  // namespace

bool print_table(FILE* out, std::string_view eol, std::string_view current_date,
                 bool visible) {
  BlockWriter writer(out);
  bool whole = write_table(&writer, eol, current_date, visible);
  writer.flush();  // a failed write shows in ferror(out)
  return whole;
}

bool for_each_table_line(
    std::string_view current_date, bool visible,
    const std::function<void(std::string_view line, const RowFields* row)>&
        line) {
  bool failed = false;
  int64_t size;
  size_t node_width;
  FILE* db = open_measured_database(visible, &failed, &size, &node_width);
  if (failed) return false;
  BlockWriter lines;
  write_table_header(&lines, "\n", node_width);
  std::string header = lines.text();
  size_t rule = header.find('\n') + 1;
  line(std::string_view(header).substr(0, rule - 1), nullptr);
  line(std::string_view(header).substr(rule, header.size() - rule - 1),
       nullptr);
  if (db == nullptr) return true;
  LineReader in(db, size);
  return for_each_row(
      db, in, visible, [&](const RowFields& shown, const RowFields& stored) {
        BlockWriter out;
        write_table_row(&out, shown, current_date, "", node_width);
        line(out.text(), &stored);
      });
}

bool print_table_to_file(std::string_view current_date, size_t* rows) {
  OutputFile file;
  if (int err = open_output_file(kTableFile, &file); err != 0) {
    report_error(kTableFile, err);
    return false;
  }
  // Written to the file itself, so that the first failed write is the one
  // reported, and no part of a table is ever put in place.
  BlockWriter writer(file.fd);
  bool whole = write_table(&writer, kFileEol, current_date, false, rows);
  int err = writer.flush();
  if (!whole || err != 0) {
    discard_output_file(&file);
  } else {
    err = commit_output_file(&file);
  }
  if (err != 0) report_error(kTableFile, err);
  return whole && err == 0;
}