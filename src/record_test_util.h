// Records for the tests of the database, the rewrite and the dialogues
// that change records, and how a test shows one that differs.
#ifndef VEXLOR_RECORD_TEST_UTIL_H_
#define VEXLOR_RECORD_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "database.h"
#include "files.h"
#include "text_file.h"

// Shows a mismatched record field by field.
inline void PrintTo(const node_record& record, std::ostream* os) {
  *os << "{";
  for (auto field : kRecordFields) {
    *os << testing::PrintToString(record.*field) << ",";
  }
  *os << "}";
}

inline node_record make_record(const std::array<std::string, 11>& fields) {
  node_record record;
  for (size_t i = 0; i < fields.size(); ++i) {
    record.*kRecordFields[i] = fields[i];
  }
  return record;
}

// A record whose fields all differ, so that a field out of place shows.
inline node_record sample(const std::string& node) {
  return make_record({node, "BBS " + node, "Sysop " + node, "555-0100",
                      "1 Main St", "Springfield", "ON", "K1A 0B1", "Canada",
                      "2024-03-15", "25"});
}

// A record of |node| that has paid |amount| since January 2024; |tag|
// tells two records of one node apart.
inline node_record stored(const std::string& node, const std::string& amount,
                          const std::string& tag = "") {
  node_record r = sample(node);
  r.bbs_name += tag;
  r.date_paid = "2024-01-15";
  r.amount_paid = amount;
  return r;
}

// The bytes of a database of |records|.
inline std::string database(const std::vector<node_record>& records) {
  std::string bytes;
  for (const node_record& r : records) bytes += format_record(r);
  return bytes;
}

// The records of the database file as it stands; none when it is missing.
inline std::vector<node_record> read_database() {
  std::vector<node_record> records;
  FILE* file = fopen(kDatabaseFile, "rb");
  if (file == nullptr) return records;
  {
    LineReader in(file);
    node_record record;
    while (read_record(in, &record)) records.push_back(record);
  }
  fclose(file);
  return records;
}

#endif  // VEXLOR_RECORD_TEST_UTIL_H_
