// The receipt template, bill1.txt, and the receipt it makes of one record.
#ifndef VEXLOR_RECEIPT_TEMPLATE_H_
#define VEXLOR_RECEIPT_TEMPLATE_H_

#include <stddef.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "billing.h"
#include "database.h"
#include "output_file.h"
#include "table.h"

// Reads the receipt template. False when it cannot be read (reported).
bool read_template(std::vector<std::string>* lines);

// Writes the receipt of |record|: every template line copied, each marker
// line (%date, %address, %bbsname, %sysopname, %tableline) replaced. A
// node billed in several records has one receipt: %tableline gives the
// header, the rule and a row for each of |earlier| and then for |record|,
// its last; the other markers take |record|'s fields.
void write_receipt(BlockWriter* out,
                   const std::vector<std::string>& template_lines,
                   const node_record& record, std::string_view current_date,
                   size_t node_width = kNodeColumnWidth,
                   std::span<const KeptRow> earlier = {});

// The receipt of |record| as a text.
std::string render_receipt(const std::vector<std::string>& template_lines,
                           const node_record& record,
                           std::string_view current_date,
                           size_t node_width = kNodeColumnWidth,
                           std::span<const KeptRow> earlier = {});

#endif  // VEXLOR_RECEIPT_TEMPLATE_H_
