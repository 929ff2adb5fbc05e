// Receipts from an arbitrary template and database:
// - render_receipt copies every line that is not exactly a marker, puts
//   each marker's data in its place, and ends every line in CR LF;
// - generate_receipts, run in a scratch directory, leaves exactly one file
//   per distinct receipt name, each holding the receipt of the last record
//   of that name, and no other file (a receipt may replace the template).
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "billing.h"
#include "database.h"
#include "fuzz_util.h"
#include "text_file.h"

namespace {

std::string reference_receipt(const std::vector<std::string>& lines,
                              const node_record& record,
                              const std::string& current_date) {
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
      text += table_header("\r\n") + table_row(record, current_date, "\r\n");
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
  for (const node_record& record : records) {
    std::string receipt = render_receipt(lines, record, current_date);
    FUZZ_CHECK(receipt == reference_receipt(lines, record, current_date));
    FUZZ_CHECK(lines_end_in_crlf(receipt));
    std::string name = receipt_file_name(record.node_number);
    // A name too long for the file system is reported, not written.
    if (name.size() <= 255) expected[name] = receipt;
  }

  clear_directory();
  write_bytes(kTemplateFile, template_bytes);
  write_bytes(kDatabaseFile, database);
  generate_receipts(current_date);
  std::vector<std::string> names = list_directory();
  FUZZ_CHECK(names.size() == expected.size());
  for (const std::string& name : names) {
    auto file = expected.find(name);
    FUZZ_CHECK(file != expected.end());
    FUZZ_CHECK(read_bytes(name) == file->second);
  }
  return 0;
}
