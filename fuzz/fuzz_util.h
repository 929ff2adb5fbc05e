// Helpers shared by the fuzz targets: references written independently of
// the program's own code, and a scratch directory.
#ifndef VEXLOR_FUZZ_UTIL_H_
#define VEXLOR_FUZZ_UTIL_H_

#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "database.h"

// Stops the fuzzer with a message when |condition| is false.
#define FUZZ_CHECK(condition) \
  fuzz_check((condition), #condition, __FILE__, __LINE__)

void fuzz_check(bool ok, const char* what, const char* file, int line);

// The whole content of the file |name|; stops the fuzzer when it cannot be
// opened.
std::string read_bytes(const std::string& name);

// Reading |bytes| as a stream; the caller closes it.
FILE* open_bytes(std::string_view bytes);

// The lines of a text file by the file rules, worked out on the whole
// buffer at once: a final byte 26 is dropped, LF or CR LF end a line, a last
// line without a line end counts.
std::vector<std::string> reference_lines(std::string_view bytes);

// The records a database file of |bytes| holds: its lines in groups of
// eleven, the last group padded with empty fields.
std::vector<node_record> reference_records(std::string_view bytes);

// |text| cut into UTF-8 characters by decoding code points: a sequence that
// is overlong, a surrogate, beyond U+10FFFF or cut short is no character,
// and its first byte then counts as one character of its own.
std::vector<std::string_view> reference_chars(std::string_view text);

// The columns a terminal gives one character of reference_chars(): its
// utf8proc width, one for a control or a byte that is no character.
size_t reference_width(std::string_view character);

// "%-W.Ps" counted in columns of reference_width(): cut before the first
// character that would pass |max_width|.
std::string reference_column(std::string_view text, size_t width,
                             size_t max_width);

// Everything in |text| up to its first NUL, as the C library sees it.
std::string c_string(std::string_view text);

// A fresh directory for a target's files, made the working directory.
std::string enter_scratch_directory();

// The names of the entries of the working directory.
std::vector<std::string> list_directory();

// Removes every entry of the working directory (files only are expected).
void clear_directory();

#endif  // VEXLOR_FUZZ_UTIL_H_
