// Character-wise handling of UTF-8 text for fixed-width columns and editing.

#include "utf8.h"

#include <stdint.h>
#include <string.h>
#include <utf8proc.h>

#include <algorithm>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t utf8_char_length(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) -> unsigned char {
    return static_cast<unsigned char>(text[pos + i]);
  };
  unsigned char lead = byte(0);
  size_t length;
  // The valid range of the second byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 1;
  }
  if (pos + length > text.size()) return 1;
  if (byte(1) < low || byte(1) > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 1;
  }
  return length;
}

size_t utf8_last_char_length(std::string_view text) {
  // A character is at most four bytes; find the start whose sequence ends
  // exactly at the end of the text.
  size_t size = text.size();
  for (size_t back = 2; back <= 4 && back <= size; ++back) {
    size_t start = size - back;
    if (is_continuation(static_cast<unsigned char>(text[start]))) continue;
    return utf8_char_length(text, start) == back ? back : 1;
  }
  return 1;
}

namespace {

// The code point of the well-formed sequence of |length| bytes at |text|.
utf8proc_int32_t decode(const char* text, size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  utf8proc_int32_t code =
      static_cast<unsigned char>(text[0]) & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return code;
}

}  // namespace

bool utf8_is_blank_or_control(std::string_view text, size_t pos,
                              size_t length) {
  if (length == 1) {
    auto c = static_cast<unsigned char>(text[pos]);
    return c < 32 || c == ' ' || c == 127;
  }
  switch (utf8proc_category(decode(text.data() + pos, length))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
      return true;
    default:
      return false;
  }
}

size_t utf8_char_width(std::string_view text, size_t pos, size_t length) {
  if (length == 1) return 1;
  utf8proc_int32_t code = decode(text.data() + pos, length);
  // C1 controls count one, as the C0 controls of the ASCII path do.
  if (utf8proc_category(code) == UTF8PROC_CATEGORY_CC) return 1;
  return static_cast<size_t>(utf8proc_charwidth(code));
}

std::string_view cut_at_character(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Back over continuation bytes to the start of the character cut.
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) {
    --end;
  }
  return text.substr(0, end);
}

size_t utf8_width(std::string_view text) {
  size_t width = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_char_length(text, pos);
    width += utf8_char_width(text, pos, length);
    pos += length;
  }
  return width;
}

size_t column_end(std::string_view text, size_t max_width, size_t* used) {
  // ASCII, the usual case, is one byte a column: looked at eight bytes at
  // a time, as the table runs this three times a row.
  size_t end = 0;
  size_t ascii_limit = std::min(text.size(), max_width);
  constexpr uint64_t kTopBits = 0x8080808080808080;
  for (uint64_t word; end + sizeof word <= ascii_limit; end += sizeof word) {
    memcpy(&word, text.data() + end, sizeof word);
    if ((word & kTopBits) != 0) break;
  }
  while (end < ascii_limit && static_cast<unsigned char>(text[end]) < 0x80) {
    ++end;
  }
  size_t columns_used = end;
  // A single byte is one column, decided here without a call.
  while (end < text.size()) {
    size_t length = static_cast<unsigned char>(text[end]) < 0x80
                        ? 1
                        : utf8_char_length(text, end);
    size_t columns = length == 1 ? 1 : utf8_char_width(text, end, length);
    if (columns_used + columns > max_width) break;
    columns_used += columns;
    end += length;
  }
  *used = columns_used;
  return end;
}

void append_column(std::string* out, std::string_view text, size_t width,
                   size_t max_width) {
  size_t used;
  out->append(text.substr(0, column_end(text, max_width, &used)));
  if (used < width) out->append(width - used, ' ');
}

std::string visible_controls(std::string_view text) {
  std::string visible;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_char_length(text, pos);
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    bool c1 = length == 1 ? byte(pos) >= 0x80 && byte(pos) < 0xA0
                          : byte(pos) == 0xC2 && byte(pos + 1) < 0xA0;
    if (c1) {
      for (size_t i = pos; i < pos + length; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        visible += {'\\', 'x', kHex[byte(i) >> 4], kHex[byte(i) & 15]};
      }
    } else if (length == 1 && (byte(pos) < 32 || byte(pos) == 127) &&
               text[pos] != '\n') {
      visible += {'^', static_cast<char>(byte(pos) ^ 0x40)};
    } else {
      visible.append(text.substr(pos, length));
    }
    pos += length;
  }
  return visible;
}
