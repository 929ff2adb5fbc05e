// Character-wise handling of UTF-8 text for fixed-width columns and line
// editing. A byte that is not part of a well-formed sequence counts as one
// character of its own, one column wide.
//
// Widths are the columns a terminal gives a character: two for East Asian
// wide and fullwidth characters, none for combining marks and zero-width
// characters, one for the rest (controls included). They come from
// utf8proc, which does not depend on the locale.
#ifndef VEXLOR_UTF8_H_
#define VEXLOR_UTF8_H_

#include <stddef.h>

#include <string>
#include <string_view>

// Length in bytes of the character that starts at text[pos].
size_t utf8_char_length(std::string_view text, size_t pos);

// Length in bytes of the last character of non-empty |text|.
size_t utf8_last_char_length(std::string_view text);

// Columns of the character of |length| bytes (from utf8_char_length) that
// starts at text[pos].
size_t utf8_char_width(std::string_view text, size_t pos, size_t length);

// The first bytes of |text| that fit in |bytes|, never ending inside a
// character: for fields and file names of a limited size in bytes.
std::string_view cut_at_character(std::string_view text, size_t bytes);

// Whether the character of |length| bytes (from utf8_char_length) that
// starts at text[pos] is a blank or a control character: ASCII white space,
// the Unicode space and separator characters (U+00A0, U+3000, ...) and the
// C0 and C1 controls and DEL. A byte that is no UTF-8 is none.
bool utf8_is_blank_or_control(std::string_view text, size_t pos, size_t length);

// Columns of the whole of |text|.
size_t utf8_width(std::string_view text);

// How much of |text| fits in |max_width| columns: the bytes up to the
// end of the last whole character that fits, with the zero-width
// characters after it, so a cut never splits a letter from its accents.
// Sets |*used| to the columns they take.
size_t column_end(std::string_view text, size_t max_width, size_t* used);

// Appends |text| to |out| cut after the last whole character that fits in
// |max_width| columns and padded with spaces on the right to |width|
// columns, as "%-W.Ps" does for single-byte text.
void append_column(std::string* out, std::string_view text, size_t width,
                   size_t max_width);

// |text| with its control characters in visible notation, as ls and less
// show them on a terminal: C0 controls but the line feed, and DEL, in caret
// notation (ESC is "^["); C1 controls, U+0080 to U+009F, and the bytes 0x80
// to 0x9F that are no UTF-8, as "\x" and two hex digits a byte. Nothing in
// the result can move the cursor, change colours or set a window title.
std::string visible_controls(std::string_view text);

#endif  // VEXLOR_UTF8_H_
