#include "utf8.h"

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

void append_column(std::string* out, std::string_view text, size_t width,
                   size_t max_chars) {
  size_t chars = 0;
  size_t end = 0;
  // ASCII, the usual case, is one byte a character.
  while (end < text.size() && chars < max_chars &&
         static_cast<unsigned char>(text[end]) < 0x80) {
    ++end;
    ++chars;
  }
  while (end < text.size() && chars < max_chars) {
    end += utf8_char_length(text, end);
    ++chars;
  }
  out->append(text.substr(0, end));
  if (chars < width) out->append(width - chars, ' ');
}
