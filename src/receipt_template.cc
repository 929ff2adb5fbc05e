// The receipt template, bill1.txt, and the receipt it makes of one record.

#include "receipt_template.h"

#include <stdio.h>

#include "errors.h"
#include "files.h"
#include "text_file.h"

// Returns false both when the template cannot be opened and when reading fails partway; in the
// second case the lines read before the failure stay appended to |lines|.
bool read_template(std::vector<std::string>* lines) {
  FILE* file;
  if (int err = read_regular_file(kTemplateFile, &file); err != 0) {
    report_error(kTemplateFile, err);
    return false;
  }
  LineReader in(file);
  std::string line;
  while (in.read_line(&line)) lines->push_back(line);
  fclose(file);
  if (in.error() != 0) report_error(kTemplateFile, in.error());
  return in.error() == 0;
}

void write_receipt(BlockWriter* out,
                   const std::vector<std::string>& template_lines,
                   const node_record& record, std::string_view current_date,
                   size_t node_width, std::span<const KeptRow> earlier) {
  // Every output line, whether copied or replaced, ends in kFileEol, whatever line end the
  // template line had.
  auto line = [&](std::string_view text) {
    out->append(text);
    out->append(kFileEol);
  };
  for (const std::string& t : template_lines) {
    // A marker counts only as a whole line, compared exactly, so " %date", "%DATE" or "%date\r"
    // are copied as plain text.
    if (t == "%date") {
      line(current_date);
    } else if (t == "%address") {
      line(record.node_number);
    } else if (t == "%bbsname") {
      line(record.bbs_name);
    } else if (t == "%sysopname") {
      line(record.sysop_name);
    } else if (t == "%tableline") {
      // Each %tableline writes its own header, so a template with two of them gets two tables, and
      // within a table the rows of |earlier| come before the row of |record|.
      write_table_header(out, kFileEol, node_width);
      for (const KeptRow& row : earlier) {
        write_table_row(out, row.fields(), current_date, kFileEol, node_width);
      }
      write_table_row(out, row_fields(record), current_date, kFileEol,
                      node_width);
    } else {
      line(t);
    }
  }
}

std::string render_receipt(const std::vector<std::string>& template_lines,
                           const node_record& record,
                           std::string_view current_date, size_t node_width,
                           std::span<const KeptRow> earlier) {
  BlockWriter out;
  write_receipt(&out, template_lines, record, current_date, node_width,
                earlier);
  return out.text();
}
