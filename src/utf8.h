// Character-wise handling of UTF-8 text for fixed-width columns and line
// editing. A byte that is not part of a well-formed sequence counts as one
// character of its own.
#ifndef VEXLOR_UTF8_H_
#define VEXLOR_UTF8_H_

#include <stddef.h>

#include <string>
#include <string_view>

// Length in bytes of the character that starts at text[pos].
size_t utf8_char_length(std::string_view text, size_t pos);

// Length in bytes of the last character of non-empty |text|.
size_t utf8_last_char_length(std::string_view text);

// Appends |text| to |out| cut to at most |max_chars| characters and padded
// with spaces on the right to |width| characters, as "%-W.Ps" does for
// single-byte text.
void append_column(std::string* out, std::string_view text, size_t width,
                   size_t max_chars);

#endif  // VEXLOR_UTF8_H_
