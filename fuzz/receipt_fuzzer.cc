// Receipts from an arbitrary template and database:
// - render_receipt copies every line that is not exactly a marker, puts
//   each marker's data in its place, and ends every line in CR LF;
// - generate_receipts, run in a scratch directory, leaves exactly one file
//   per distinct node number, each holding the receipt of the last record
//   of that number with a table row for every record of it, in order,
//   under its receipt name or, when another node's receipt
//   or one of the program's files has that name in any letter case, the
//   first free name with "-2", "-3", ...; the template and the database
//   are kept, and there is no other file. Every receipt's table has one
//   node column, as wide as the longest node number.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "billing_test_util.h"
#include "database.h"
#include "fuzz_util.h"
#include "receipt_names.h"
#include "receipt_template.h"
#include "receipts.h"
#include "text_file.h"

namespace {

// The receipt of the records |rows| of one node number: the last one's
// fields, and a table row for each.
std::string reference_receipt(const std::vector<std::string>& lines,
                              const std::vector<const node_record*>& rows,
                              const std::string& current_date,
                              size_t node_width) {
  const node_record& record = *rows.back();
  const std::map<std::string, std::string> fields = {
      {"%date", current_date},
      {"%address", record.node_number},
      {"%bbsname", record.bbs_name},
      {"%sysopname", record.sysop_name},
  };
  std::string text;
  for (const std::string& line : lines) {
    if (auto field = fields.find(line); field != fields.end()) {
      text += field->second + "\r\n";
    } else if (line == "%tableline") {
      text += table_header("\r\n", node_width);
      for (const node_record* row : rows) {
        text += table_row(*row, current_date, "\r\n", node_width);
      }
    } else {
      text += line + "\r\n";
    }
  }
  return text;
}

bool lines_end_in_crlf(std::string_view text) {
  if (!text.empty() && !text.ends_with("\r\n")) return false;
  for (size_t i = text.find('\n'); i != std::string_view::npos;
       i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') return false;
  }
  return true;
}

void write_bytes(const char* name, std::string_view bytes) {
  FILE* file = fopen(name, "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(fclose(file) == 0);
}

size_t reference_node_width(const std::vector<node_record>& records) {
  size_t width = 10;
  for (const node_record& record : records) {
    size_t columns = 0;
    for (std::string_view c : reference_chars(record.node_number)) {
      columns += reference_width(c);
    }
    width = std::max(width, columns);
  }
  return width;
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// The names of one run's receipts, node by node.
class ReferenceNames {
 public:
  std::string name_of(const std::string& node) {
    std::string first = receipt_file_name(node);
    std::string stem = first.substr(0, first.size() - 4);  // ".txt"
    for (int n = 1;; ++n) {
      std::string name =
          n == 1 ? first : stem + "-" + std::to_string(n) + ".txt";
      std::string key = lower_case(name);
      if (key == "bill1.txt") continue;  // the one program file in ".txt"
      auto [owner, added] = owners_.emplace(key, node);
      if (added || owner->second == node) return name;
    }
  }

 private:
  std::map<std::string, std::string> owners_;  // lower-case name -> node
};

std::vector<std::string> read_lines(std::string_view bytes) {
  FILE* file = open_bytes(bytes);
  std::vector<std::string> lines;
  {
    LineReader in(file);
    std::string line;
    while (in.read_line(&line)) lines.push_back(line);
  }
  fclose(file);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string directory = enter_scratch_directory();
  FuzzedDataProvider input(data, size);
  // Change Date takes a word: it never holds white space.
  std::string current_date = input.ConsumeRandomLengthString(24);
  current_date.erase(
      std::remove_if(current_date.begin(), current_date.end(),
                     [](char c) { return c == ' ' || (c >= 9 && c <= 13); }),
      current_date.end());
  std::string template_bytes = input.ConsumeRandomLengthString(2048);
  std::string database = input.ConsumeRemainingBytesAsString();

  std::vector<std::string> lines = read_lines(template_bytes);
  FUZZ_CHECK(lines == reference_lines(template_bytes));
  std::vector<node_record> records = reference_records(database);

  std::map<std::string, std::string> expected = {
      {kTemplateFile, template_bytes},
      {kDatabaseFile, database},
  };
  size_t node_width = reference_node_width(records);
  // The records of each node number, and the numbers by their first record.
  std::map<std::string, std::vector<const node_record*>> of_node;
  std::vector<std::string> nodes;
  for (const node_record& record : records) {
    std::string receipt =
        render_receipt(lines, record, current_date, node_width);
    FUZZ_CHECK(receipt ==
               reference_receipt(lines, {&record}, current_date, node_width));
    FUZZ_CHECK(lines_end_in_crlf(receipt));
    std::vector<const node_record*>& rows = of_node[record.node_number];
    if (rows.empty()) nodes.push_back(record.node_number);
    rows.push_back(&record);
  }
  ReferenceNames names_given;
  for (const std::string& node : nodes) {
    std::string name = names_given.name_of(node);
    // A name too long for the file system is reported, not written.
    if (name.size() <= 255) {
      expected[name] =
          reference_receipt(lines, of_node[node], current_date, node_width);
    }
  }

  clear_directory();
  write_bytes(kTemplateFile, template_bytes);
  write_bytes(kDatabaseFile, database);
  generate_receipts(current_date, Settings{});
  std::vector<std::string> names = list_directory();
  FUZZ_CHECK(names.size() == expected.size());
  for (const std::string& name : names) {
    auto file = expected.find(name);
    FUZZ_CHECK(file != expected.end());
    FUZZ_CHECK(read_bytes(name) == file->second);
  }
  return 0;
}
