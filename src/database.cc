// The node database: its records, eleven lines each, read, found and appended.

#include "database.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "database_place.h"
#include "db_lock.h"
#include "errors.h"
#include "platform.h"
#include "temp_files.h"

bool read_record(LineReader& in, node_record* record) {
  constexpr size_t kFields = std::size(kRecordFields);
  std::string_view lines[kFields];
  switch (in.next_lines(lines, kFields)) {
    case LineReader::Lines::kEnd:
      return false;
    case LineReader::Lines::kRead:
      assign_record(record, lines);
      return true;
    case LineReader::Lines::kTooLong:
      break;
  }
  // A record larger than the reader's buffer: a line at a time, a huge one
  // moved into its field.
  if (!in.read_line(&record->node_number)) return false;
  for (size_t i = 1; i < kFields; ++i) {
    in.read_line(&(record->*kRecordFields[i]));
  }
  return true;
}

bool read_record_fields(LineReader& in, uint32_t wanted,
                        std::string_view* fields, node_record* spare) {
  constexpr size_t kFields = std::size(kRecordFields);
  switch (in.next_lines(fields, kFields, wanted)) {
    case LineReader::Lines::kEnd:
      return false;
    case LineReader::Lines::kRead:
      return true;
    case LineReader::Lines::kTooLong:
      break;
  }
  if (!read_record(in, spare)) return false;
  for (size_t i = 0; i < kFields; ++i) fields[i] = spare->*kRecordFields[i];
  return true;
}

void for_each_node_number(LineReader& in,
                          const std::function<bool(std::string_view)>& visit) {
  // The node number is looked at where it lies in the buffer; the other
  // lines are only counted.
  std::string_view node;
  constexpr size_t kOtherLines = std::size(kRecordFields) - 1;
  while (in.next_line(&node) && visit(node) &&
         in.skip_lines(kOtherLines) == kOtherLines) {
  }
}

void write_record_as_stored(BlockWriter* out, const node_record& record) {
  for (auto field : kRecordFields) {
    out->append(record.*field);
    out->append(kFileEol);
  }
}

std::string format_record(const node_record& record) {
  BlockWriter out;
  write_record_as_stored(&out, record);
  return out.text();
}

bool is_stored_as_written(const std::string_view* fields,
                          std::string_view stored) {
  // Each line end is CR LF, LF or, at the end of the file, nothing: only
  // CR LF everywhere makes the sizes agree.
  size_t size = std::size(kRecordFields) * kFileEol.size();
  for (size_t i = 0; i < std::size(kRecordFields); ++i)
    size += fields[i].size();
  return stored.size() == size;
}

void assign_record(node_record* record, const std::string_view* fields) {
  for (size_t i = 0; i < std::size(kRecordFields); ++i) {
    assign_line(&(record->*kRecordFields[i]), fields[i]);
  }
}

namespace {

// Sets |*inside| when the file |fd| ends inside a line, one without its
// line end; a byte 26 that ends the file does not count.
int ends_inside_line(int fd, bool* inside) {
  FileInfo info;
  if (int err = file_info(fd, &info); err != 0) return err;
  char last[2];
  size_t got = 0;
  int64_t from = info.size >= 2 ? info.size - 2 : 0;
  if (int err = read_file_at(fd, last, info.size - from, from, &got);
      err != 0) {
    return err;
  }
  std::string_view end(last, got);
  if (!end.empty() && end.back() == kEndOfFileMark) end.remove_suffix(1);
  *inside = !end.empty() && end.back() != '\n';
  return 0;
}

// What completes the last record of the file |path| as read_record
// delivers it: the line end its last line lacks, then empty lines up to
// eleven. Empty for a missing file or one that ends a whole record.
int record_completion(const char* path, std::string* text) {
  text->clear();
  int fd;
  if (int err = open_regular_file(path, kOpenRead, &fd); err != 0) {
    return err == ENOENT ? 0 : err;
  }
  FILE* file;
  if (int err = open_stream(fd, "rb", &file); err != 0) {
    close_file(fd);
    return err;
  }
  LineReader in(file);
  size_t lines = in.count_lines();
  bool inside = false;
  int err = in.error();
  if (err == 0) err = ends_inside_line(fd, &inside);
  fclose(file);
  if (err != 0) return err;
  if (inside) text->append(kFileEol);
  for (size_t n = lines % std::size(kRecordFields);
       n != 0 && n < std::size(kRecordFields); ++n) {
    text->append(kFileEol);
  }
  return 0;
}

}  // namespace

int RecordAppender::open(const char* file_name) {
  // A record cut short, by a hand edit or a killed Add, would otherwise
  // shift the new ones and every later one by a line.
  if (int err = record_completion(file_name, &completion_); err != 0) {
    return err;
  }
  return file_.open(file_name);
}

int RecordAppender::append(std::string_view records) {
  if (completion_.empty()) return file_.append(records);
  std::string text = std::move(completion_);
  completion_.clear();
  text += records;
  return file_.append(text);
}

int append_records(const char* file_name, std::string_view records) {
  RecordAppender appender;
  if (int err = appender.open(file_name); err != 0) return err;
  if (int err = appender.append(records); err != 0) {
    appender.undo();
    return err;
  }
  return appender.close();
}

int write_record(const char* file_name, const node_record& record) {
  return append_records(file_name, format_record(record));
}

FILE* open_database(int64_t* size, bool* failed) {
  FILE* file = nullptr;
  *size = 0;
  int err;
  {
    DatabaseLock lock(DatabaseLock::kShared);
    if (!lock.held()) {
      if (failed != nullptr) *failed = true;
      return nullptr;
    }
    err = read_regular_file(kDatabaseFile, &file);
    if (err == 0 && (err = text_size(stream_descriptor(file), size)) != 0) {
      fclose(file);
      file = nullptr;
    }
  }
  if (err == ENOENT) return nullptr;
  if (err != 0) {
    report_error(kDatabaseFile, err);
    if (failed != nullptr) *failed = true;
  }
  return file;
}

namespace {

// Sets |*at| past the |count|th line feed of the open file |fd| from
// |from| on, reading no further than |size|: |size| when there are fewer.
int after_line_feeds(int fd, int64_t from, int64_t size, size_t count,
                     int64_t* at) {
  char block[4096];
  while (count > 0 && from < size) {
    size_t got = 0;
    auto want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(sizeof block), size - from));
    if (int err = read_file_at(fd, block, want, from, &got); err != 0) {
      return err;
    }
    if (got == 0) return EIO;  // cut meanwhile
    const char* p = block;
    const char* end = block + got;
    while (count > 0 && (p = static_cast<const char*>(
                             memchr(p, '\n', end - p))) != nullptr) {
      ++p;
      --count;
    }
    from += count == 0 ? p - block : static_cast<int64_t>(got);
  }
  *at = count == 0 ? from : size;
  return 0;
}

}  // namespace

int record_start_from(FILE* db, int64_t size, int64_t near, int64_t* at,
                      LineCount* count) {
  near = std::min(near, size);
  if (near <= 0) {
    *at = 0;
    return 0;
  }
  LineCount from_start;
  if (count == nullptr || count->offset > near - 1) count = &from_start;
  // Every line feed before near - 1 starts a line before |near|, and so
  // does the start of the file.
  if (count->offset < near - 1) {
    LineReader in(db, count->offset, near - 1);
    count->feeds += in.count_line_ends();
    if (int err = in.error(); err != 0) return err;
    count->offset = near - 1;
  }
  // The line that starts first at |near| or after is line |lines|, past
  // the first line feed from near - 1 on. Its record starts at the next
  // multiple of eleven lines.
  size_t lines = count->feeds + 1;
  constexpr size_t kLines = std::size(kRecordFields);
  size_t skip = (kLines - lines % kLines) % kLines;
  return after_line_feeds(stream_descriptor(db), near - 1, size, 1 + skip, at);
}

void report_changed_meanwhile() {
  report_failure(kDatabaseFile,
                 "changed by another copy of vexlor meanwhile; nothing was "
                 "saved");
}

std::string_view bare_node_number(std::string_view node_number) {
  constexpr std::string_view kBlanks = " \t";
  size_t first = node_number.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = node_number.find_last_not_of(kBlanks);
  return node_number.substr(first, last - first + 1);
}

bool is_node(std::string_view node_number, std::string_view node) {
  return bare_node_number(node_number) == node;
}

std::vector<node_record> find_node_records(LineReader& in,
                                           std::string_view node) {
  std::vector<node_record> found;
  constexpr size_t kOtherLines = std::size(kRecordFields) - 1;
  std::string_view number;
  while (in.next_line(&number)) {
    if (!is_node(number, node)) {
      if (in.skip_lines(kOtherLines) < kOtherLines) break;
      continue;
    }
    node_record& record = found.emplace_back();
    record.node_number = number;
    for (size_t i = 1; i < std::size(kRecordFields); ++i) {
      in.read_line(&(record.*kRecordFields[i]));
    }
  }
  return found;
}

bool read_node_records(std::string_view node,
                       std::vector<node_record>* records) {
  records->clear();
  int64_t size;
  bool failed = false;
  FILE* db = open_database(&size, &failed);
  if (db == nullptr) return !failed;
  LineReader in(db, size);
  *records = find_node_records(in, node);
  int err = in.error();
  fclose(db);
  if (err != 0) report_error(kDatabaseFile, err);
  return err == 0;
}

namespace {

// Whether a file can be created beside the database: a file of this
// run's own name tells. Reports why not.
bool can_create_beside(const DatabasePlace& place) {
  std::string probe = place.beside(std::string(kDatabaseFile) + "." +
                                   std::to_string(process_id()) + ".tmp");
  track_temp_file(probe.c_str());
  int fd;
  int err = open_file(probe.c_str(), kOpenWrite | kOpenCreate | kOpenExclusive,
                      0600, &fd);
  if (err == 0) {
    close_file(fd);
    remove_file(probe.c_str());
  }
  untrack_temp_file(probe.c_str());
  if (err != 0) report_error(place.directory, err);
  return err == 0;
}

}  // namespace

bool can_change_database(bool rewrites) {
  DatabasePlace place = locate_database();
  int fd;
  int err = open_regular_file(place.file.c_str(), kOpenReadWrite, &fd);
  if (err == 0) close_file(fd);
  if (err == ENOENT) return rewrites || can_create_beside(place);
  if (err != 0) {
    report_error(kDatabaseFile, err);
    return false;
  }
  return !rewrites || can_create_beside(place);
}
