#include "fido_address.h"

namespace {

// Takes a run of ASCII digits worth at most 65535 off the start of |text|.
bool take_number(std::string_view* text, uint16_t* number) {
  size_t n = 0;
  uint32_t value = 0;
  for (; n < text->size() && (*text)[n] >= '0' && (*text)[n] <= '9'; ++n) {
    value = value * 10 + static_cast<uint32_t>((*text)[n] - '0');
    if (value > 0xffff) return false;
  }
  if (n == 0) return false;
  text->remove_prefix(n);
  *number = static_cast<uint16_t>(value);
  return true;
}

// Takes |c| off the start of |text|, if it is there.
bool take_char(std::string_view* text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

bool parse_fido_address(std::string_view text, FidoAddress* address) {
  FidoAddress a;
  if (!take_number(&text, &a.zone) || a.zone == 0 || !take_char(&text, ':') ||
      !take_number(&text, &a.net) || !take_char(&text, '/') ||
      !take_number(&text, &a.node)) {
    return false;
  }
  if (take_char(&text, '.') && !take_number(&text, &a.point)) return false;
  if (!text.empty()) return false;
  *address = a;
  return true;
}

std::string format_fido_node(const FidoAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) +
         "/" + std::to_string(address.node);
}

std::string format_fido_address(const FidoAddress& address) {
  std::string text = format_fido_node(address);
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}
