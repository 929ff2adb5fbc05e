// FidoNet addresses as netmail carries them: zone, net, node and point,
// each a 16-bit number; and node numbers as the database holds them.
#ifndef VEXLOR_FIDO_ADDRESS_H_
#define VEXLOR_FIDO_ADDRESS_H_

#include <stdint.h>

#include <string>
#include <string_view>

struct FidoAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;  // 0 for the node itself

  bool operator==(const FidoAddress&) const = default;
};

// The parts of an address as written, Z:N/F or Z:N/F.P: runs of ASCII
// digits, as long as they are. |point| is empty when there is none.
struct FidoAddressText {
  std::string_view zone;
  std::string_view net;
  std::string_view node;
  std::string_view point;
};

// Splits |text| into the parts of Z:N/F or Z:N/F.P, each a run of ASCII
// digits; nothing else around it. False when it is not written so.
bool split_fido_address(std::string_view text, FidoAddressText* parts);

// Reads |text| as Z:N/F or Z:N/F.P, each part ASCII digits and at most
// 65535, the zone at least 1; nothing else around it. False when it is
// not such an address.
bool parse_fido_address(std::string_view text, FidoAddress* address);

// Reads a node number as the database may hold it: an address as
// parse_fido_address() reads it, with blanks (spaces, tabs) around it and
// an "@domain" after it allowed. Every part of the program that decides
// which records are one node reads them so.
bool parse_node_number(std::string_view text, FidoAddress* address);

// Z:N/F, with ".P" after it for a point.
std::string format_fido_address(const FidoAddress& address);

// Z:N/F without the point.
std::string format_fido_node(const FidoAddress& address);

// The address as one number, ordered as zone, net, node and point are:
// equal for the spellings of one address.
inline uint64_t address_key(const FidoAddress& address) {
  return uint64_t{address.zone} << 48 | uint64_t{address.net} << 32 |
         uint64_t{address.node} << 16 | address.point;
}

#endif  // VEXLOR_FIDO_ADDRESS_H_
