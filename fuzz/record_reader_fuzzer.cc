// The database file on arbitrary bytes:
// - read_record delivers exactly the records a whole-buffer model of the
//   file rules predicts (CR LF or LF, a lone CR kept, a final byte 26
//   dropped, a short last record padded with empty fields);
// - any records whose fields hold no line feed, written by format_record,
//   read back the same, field for field;
// - write_record keeps the file's bytes, but for a byte 26 that ended it,
//   and appends the record so that the file reads as the records it had,
//   then this one.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "fuzz_util.h"
#include "text_file.h"

namespace {

std::vector<node_record> read_all(std::string_view bytes) {
  FILE* file = open_bytes(bytes);
  std::vector<node_record> records;
  {
    LineReader in(file);
    node_record record;
    while (read_record(in, &record)) records.push_back(record);
    FUZZ_CHECK(in.error() == 0);
  }
  fclose(file);
  return records;
}

std::string format_all(const std::vector<node_record>& records) {
  std::string text;
  for (const node_record& record : records) text += format_record(record);
  return text;
}

// Records made straight from the bytes: fields split at line feeds only,
// so they may hold CRs (also trailing ones), NULs and bytes 26 anywhere.
std::vector<node_record> split_records(std::string_view bytes) {
  std::vector<node_record> records;
  size_t field = 0;
  for (;;) {
    size_t end = bytes.find('\n');
    if (field == 0) records.emplace_back();
    records.back().*kRecordFields[field] = bytes.substr(0, end);
    field = (field + 1) % std::size(kRecordFields);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return records;
}

void check_append(std::string_view bytes, const node_record& record) {
  static const std::string directory = enter_scratch_directory();
  const char kFile[] = "db";
  FILE* file = fopen(kFile, "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(fclose(file) == 0);
  FUZZ_CHECK(write_record(kFile, record) == 0);

  std::string kept(bytes);
  if (!kept.empty() && kept.back() == 26) kept.pop_back();
  std::string after = read_bytes(kFile);
  FUZZ_CHECK(after.starts_with(kept));
  FUZZ_CHECK(after.ends_with(format_record(record)));
  std::vector<node_record> expected = read_all(bytes);
  expected.push_back(record);
  FUZZ_CHECK(read_all(after) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<node_record> records = read_all(bytes);
  FUZZ_CHECK(records == reference_records(bytes));
  FUZZ_CHECK(read_all(format_all(records)) == records);

  std::vector<node_record> made = split_records(bytes);
  FUZZ_CHECK(read_all(format_all(made)) == made);

  check_append(bytes, made.front());
  return 0;
}
