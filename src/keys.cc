// The keys of a terminal, from the bytes it sends.

#include "keys.h"

#include "utf8.h"

namespace {

constexpr char kEsc = 27;
// A sequence longer than this is no key; it is dropped as far as it went.
constexpr size_t kMaxSequence = 32;

Key control_key(unsigned char c) {
  switch (c) {
    case '\r':
    case '\n':
      return Key::kEnter;
    case 1:
      return Key::kHome;
    case 2:
      return Key::kLeft;
    case 3:
      return Key::kInterrupt;
    case 4:
      return Key::kCtrlD;
    case 5:
      return Key::kEnd;
    case 6:
      return Key::kRight;
    case 8:
    case 127:
      return Key::kBackspace;
    case 11:
      return Key::kKillToEnd;
    case 21:
      return Key::kKillToStart;
    case 23:
      return Key::kKillWord;
    case 26:
      return Key::kEndOfInput;
    default:
      return Key::kIgnored;
  }
}

// The key of a CSI or SS3 sequence from its final byte and its first
// parameter (ESC [ 3 ~ is Delete; ESC [ 1 ; 5 D is Ctrl-Left, taken as Left).
Key sequence_key(char final, int parameter) {
  switch (final) {
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    case 'H':
      return Key::kHome;
    case 'F':
      return Key::kEnd;
    case '~':
      if (parameter == 1 || parameter == 7) return Key::kHome;
      if (parameter == 4 || parameter == 8) return Key::kEnd;
      if (parameter == 3) return Key::kDelete;
      return Key::kIgnored;
    default:
      return Key::kIgnored;
  }
}

// ESC [ or ESC O, then parameter bytes (0x30 to 0x3F) and intermediate
// bytes (0x20 to 0x2F), then a final byte (0x40 to 0x7E).
KeyPress parse_sequence(std::string_view bytes, bool complete) {
  int parameter = 0;
  bool first = true;
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  size_t start = bytes.substr(0, 3) == "\033[[" ? 3 : 2;
  for (size_t i = start; i < bytes.size() && i < kMaxSequence; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) {
      return {sequence_key(static_cast<char>(c), parameter), i + 1};
    }
    if (c < 0x20 || c > 0x3F) return {Key::kIgnored, i};  // broken off
    if (c == ';') first = false;
    if (first && c >= '0' && c <= '9' && parameter < 1000) {
      parameter = parameter * 10 + (c - '0');
    }
  }
  if (bytes.size() >= kMaxSequence) return {Key::kIgnored, kMaxSequence};
  return {Key::kIgnored, complete ? bytes.size() : 0};
}

// A UTF-8 sequence whose lead byte promises more bytes than have come yet.
bool cut_short(std::string_view bytes) {
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead > 0xF4 || bytes.size() >= needed) return false;
  for (size_t i = 1; i < bytes.size(); ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

KeyPress parse_key(std::string_view bytes, bool complete) {
  if (bytes.empty()) return {Key::kIgnored, 0};
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  if (c == kEsc) {
    if (bytes.size() == 1) return {Key::kIgnored, complete ? 1u : 0u};
    if (bytes[1] == '[' || bytes[1] == 'O') {
      return parse_sequence(bytes, complete);
    }
    return {Key::kIgnored, 1};
  }
  if (c < 32 || c == 127) return {control_key(c), 1};
  if (c < 0x80) return {Key::kText, 1};
  if (!complete && cut_short(bytes)) return {Key::kText, 0};
  size_t length = utf8_char_length(bytes, 0);
  // Neither a byte that is no UTF-8 nor a C1 control (U+0080 to U+009F)
  // is a character the screen could show.
  if (length == 1) return {Key::kIgnored, 1};
  bool c1 = c == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
  return {c1 ? Key::kIgnored : Key::kText, length};
}
