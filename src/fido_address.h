// FidoNet addresses as netmail carries them: zone, net, node and point,
// each a 16-bit number.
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

// Reads |text| as Z:N/F or Z:N/F.P, each part ASCII digits and at most
// 65535, the zone at least 1; nothing else around it. False when it is
// not such an address.
bool parse_fido_address(std::string_view text, FidoAddress* address);

// Z:N/F, with ".P" after it for a point.
std::string format_fido_address(const FidoAddress& address);

// Z:N/F without the point.
std::string format_fido_node(const FidoAddress& address);

#endif  // VEXLOR_FIDO_ADDRESS_H_
