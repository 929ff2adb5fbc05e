// Records, stored records and table texts shared by the tests of billing,
// the table and the receipts.
#ifndef VEXLOR_BILLING_TEST_UTIL_H_
#define VEXLOR_BILLING_TEST_UTIL_H_

#include <string>
#include <string_view>

#include "database.h"
#include "output_file.h"
#include "table.h"

// The header and the rule: 79 hyphens.
inline const std::string kHeader =
    "Node #        Sysop Name             Date Paid     Bal. \n" +
    std::string(79, '-') + "\n";

// The header over a node column |extra| columns wider than ten.
inline std::string wider_header(size_t extra) {
  return std::string(kHeader).insert(11, extra, ' ');
}

inline node_record make_record(std::string node, std::string sysop,
                               std::string date, std::string amount,
                               std::string bbs = "") {
  node_record r;
  r.node_number = std::move(node);
  r.bbs_name = std::move(bbs);
  r.sysop_name = std::move(sysop);
  r.phone_number = "1-555-0100";
  r.street = "1 Main St";
  r.city = "Toronto";
  r.province = "ON";
  r.postal_code = "M5V 1A1";
  r.country = "Canada";
  r.date_paid = std::move(date);
  r.amount_paid = std::move(amount);
  return r;
}

// The record as stored in the database: eleven lines, each ending in |eol|.
inline std::string stored(const node_record& r, const char* eol = "\r\n") {
  std::string text;
  for (const std::string* field :
       {&r.node_number, &r.bbs_name, &r.sysop_name, &r.phone_number, &r.street,
        &r.city, &r.province, &r.postal_code, &r.country, &r.date_paid,
        &r.amount_paid}) {
    text += *field + eol;
  }
  return text;
}

// |text| with every LF made CR LF.
inline std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Three nodes, one a point and one with a UTF-8 sysop name; the longest
// node number, 1:123/456.78, makes the node column 12 wide.
inline std::string fixture_database(const char* eol = "\r\n") {
  return stored(make_record("1:249/108", "John Smith", "2023-12-10", "15",
                            "The Board"),
                eol) +
         stored(make_record("2:5020/1234", "J\xc3\xbcrgen M\xc3\xbcller",
                            "2024-03-01", "-12.5", "Ostbox"),
                eol) +
         stored(make_record("1:123/456.78", "Ann", "2024/03/15", "1234.5",
                            "Annex"),
                eol);
}

inline const std::string kFixtureHeader = wider_header(2);

// The table's header and rule, as write_table_header() writes them.
inline std::string table_header(std::string_view eol,
                                size_t node_width = kNodeColumnWidth) {
  BlockWriter out;
  write_table_header(&out, eol, node_width);
  return out.text();
}

// The table row of |record|, as write_table_row() writes it.
inline std::string table_row(const node_record& record,
                             std::string_view current_date,
                             std::string_view eol,
                             size_t node_width = kNodeColumnWidth) {
  BlockWriter out;
  write_table_row(&out, row_fields(record), current_date, eol, node_width);
  return out.text();
}

#endif  // VEXLOR_BILLING_TEST_UTIL_H_
