/*
 * Shared helpers for the fuzz targets: a check that aborts with its file and line, streams over
 * bytes held in a memfd, and reference versions of line splitting, record grouping, UTF-8
 * character cutting and terminal column widths, plus a scratch working directory.
 * reference_records builds on reference_lines. reference_column builds on reference_chars and
 * reference_width, and reference_width expects one character as reference_chars cuts it.
 * enter_scratch_directory must run first so that list_directory and clear_directory act on that
 * directory.
 */
#include "fuzz_util.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utf8proc.h>

#include <filesystem>

namespace fs = std::filesystem;

void fuzz_check(bool ok, const char* what, const char* file, int line) {
  // A failed property aborts, so the fuzzer records the input as a crash after the message is
  // printed.
  if (ok) return;
  fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  abort();
}

std::string read_bytes(const std::string& name) {
  FILE* file = fopen(name.c_str(), "rb");
  FUZZ_CHECK(file != nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, n);
  }
  fclose(file);
  return text;
}

FILE* open_bytes(std::string_view bytes) {
  // A real file descriptor: the line reader reads the descriptor itself.
  int fd = memfd_create("bytes", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) ==
             static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  FILE* file = fdopen(fd, "rb");
  FUZZ_CHECK(file != nullptr);
  return file;
}

std::vector<std::string> reference_lines(std::string_view bytes) {
  // Only one final byte 26 goes; a 26 anywhere else stays in its line. Example: "a\r\nb\x1a" gives
  // "a" and "b".
  if (!bytes.empty() && bytes.back() == 26) bytes.remove_suffix(1);
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, end);
    // Only a CR right before the LF is dropped; a lone CR elsewhere stays in the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<node_record> reference_records(std::string_view bytes) {
  std::vector<std::string> lines = reference_lines(bytes);
  constexpr size_t kFields = std::size(kRecordFields);
  std::vector<node_record> records;
  for (size_t first = 0; first < lines.size(); first += kFields) {
    node_record record;
    // A short last group leaves its remaining fields as a default node_record holds them.
    for (size_t i = 0; i < kFields && first + i < lines.size(); ++i) {
      record.*kRecordFields[i] = lines[first + i];
    }
    records.push_back(record);
  }
  return records;
}

namespace {

size_t reference_char_length(std::string_view text, size_t pos) {
  // Indexed by sequence length: the smallest code point that needs that many bytes, so a smaller
  // one is overlong. Example: C0 80 decodes to 0, below 0x80, so only C0 counts, as one byte.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    // A continuation byte or a lead from F8 to FF is a character of its own.
    return 1;
  }
  // A sequence cut short by the end of the text gives length 1.
  if (text.size() - pos < length) return 1;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 1;
    code = (code << 6) | (next & 0x3F);
  }
  bool valid = code >= kSmallest[length] && code <= 0x10FFFF &&
               !(code >= 0xD800 && code <= 0xDFFF);
  return valid ? length : 1;
}

}  // namespace

std::vector<std::string_view> reference_chars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = reference_char_length(text, pos);
    chars.push_back(text.substr(pos, length));
    pos += length;
  }
  return chars;
}

size_t reference_width(std::string_view character) {
  // Single bytes, including lead bytes that began no valid sequence, always take one column.
  if (character.size() == 1) return 1;
  utf8proc_int32_t code;
  FUZZ_CHECK(utf8proc_iterate(
                 reinterpret_cast<const utf8proc_uint8_t*>(character.data()),
                 static_cast<utf8proc_ssize_t>(character.size()),
                 &code) == static_cast<utf8proc_ssize_t>(character.size()));
  // Controls such as C1 count one column, whatever utf8proc_charwidth gives them; other characters
  // may count zero, as combining marks do.
  if (utf8proc_category(code) == UTF8PROC_CATEGORY_CC) return 1;
  return static_cast<size_t>(utf8proc_charwidth(code));
}

std::string reference_column(std::string_view text, size_t width,
                             size_t max_width) {
  std::string column;
  size_t used = 0;
  for (std::string_view character : reference_chars(text)) {
    size_t columns = reference_width(character);
    // Example: width 6, max_width 3, "ab中d": a and b use 2 columns, 中 would make 4, so the loop
    // stops and "ab" is padded to six columns.
    if (used + columns > max_width) break;
    used += columns;
    column += character;
  }
  if (used < width) column.append(width - used, ' ');
  return column;
}

std::string c_string(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

namespace {

std::string* scratch_directory = nullptr;

void remove_scratch_directory() {
  std::error_code ignored;
  fs::remove_all(*scratch_directory, ignored);
}

}  // namespace

std::string enter_scratch_directory() {
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the name of the new directory.
  std::string pattern = (fs::temp_directory_path() / "vexlor-fuzz-XXXXXX");
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  FUZZ_CHECK(chdir(pattern.c_str()) == 0);
  scratch_directory = new std::string(pattern);
  atexit(remove_scratch_directory);
  return pattern;
}

std::vector<std::string> list_directory() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename());
  }
  return names;
}

void clear_directory() {
  for (const std::string& name : list_directory()) {
    // unlink fails on a subdirectory, and that failure stops the fuzzer.
    FUZZ_CHECK(unlink(name.c_str()) == 0);
  }
}
