// FidoNet addresses: zone, net, node and point, read one way everywhere.

#include "fido_address.h"

namespace {

// Takes the run of ASCII digits at the start of |text| off it.
std::string_view take_digits(std::string_view* text) {
  // The run stops at the first byte outside '0' to '9', so a sign or a non-ASCII digit ends it; an
  // empty run tells the caller that a part is missing.
  size_t n = 0;
  while (n < text->size() && (*text)[n] >= '0' && (*text)[n] <= '9') ++n;
  std::string_view digits = text->substr(0, n);
  text->remove_prefix(n);
  return digits;
}

// Takes |c| off the start of |text|, if it is there.
bool take_char(std::string_view* text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

// Reads |digits| as a number of at most 65535.
bool to_number(std::string_view digits, uint16_t* number) {
  // The bound is checked after each digit, so value never overflows: "99999999999999999999" fails
  // at its fifth digit, 99999.
  uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xffff) return false;
  }
  *number = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool split_fido_address(std::string_view text, FidoAddressText* parts) {
  // The parts go into a local and are copied to *parts only on success, so a failed split leaves
  // the caller's parts unchanged.
  FidoAddressText p;
  p.zone = take_digits(&text);
  if (p.zone.empty() || !take_char(&text, ':')) return false;
  p.net = take_digits(&text);
  if (p.net.empty() || !take_char(&text, '/')) return false;
  p.node = take_digits(&text);
  if (p.node.empty()) return false;
  // A '.' must be followed by digits, so "1:249/108." fails, while no '.' leaves point empty.
  if (take_char(&text, '.') && (p.point = take_digits(&text)).empty()) {
    return false;
  }
  // Anything left over, such as blanks or "@domain", is refused; parse_node_number() takes those
  // off first.
  if (!text.empty()) return false;
  *parts = p;
  return true;
}

bool parse_fido_address(std::string_view text, FidoAddress* address) {
  FidoAddressText parts;
  FidoAddress a;
  if (!split_fido_address(text, &parts) || !to_number(parts.zone, &a.zone) ||
      a.zone == 0 || !to_number(parts.net, &a.net) ||
      !to_number(parts.node, &a.node) ||
      (!parts.point.empty() && !to_number(parts.point, &a.point))) {
    return false;
  }
  *address = a;
  return true;
}

bool parse_node_number(std::string_view text, FidoAddress* address) {
  // The text is cut at the first '@' before trimming, so "2:5020/193 @fidonet" loses its blank
  // too; a leading '@' leaves nothing, and the call fails.
  text = text.substr(0, text.find('@'));
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return false;
  // Once begin is found, find_last_not_of() cannot return npos, so the length is at least 1.
  text = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  return parse_fido_address(text, address);
}

std::string format_fido_node(const FidoAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) +
         "/" + std::to_string(address.node);
}

std::string format_fido_address(const FidoAddress& address) {
  std::string text = format_fido_node(address);
  // Point 0 is not written, so "2:5020/1042.0" formats as "2:5020/1042".
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}
