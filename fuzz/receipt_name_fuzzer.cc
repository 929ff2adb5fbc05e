// receipt_file_name of any node number is a plain file name of the working
// directory that every platform can hold: no "/", "\", control character
// or <>:"|?*, and ends in ".txt". For a FidoNet address Z:N/F or Z:N/F.P
// it is net and node, run together for a one-digit zone and a three-digit
// net and with a "-" between them otherwise; for any other text it is the
// text's characters but those at positions 0, 1 and 5, in order, with only
// those bytes replaced by "_", and at most one "_" added after a device
// name.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "receipt_names.h"

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The name of a FidoNet address |node|, or empty for other text.
std::string address_name(std::string_view node) {
  size_t colon = node.find(':');
  size_t slash = node.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos ||
      slash < colon) {
    return "";
  }
  std::string_view zone = node.substr(0, colon);
  std::string_view net = node.substr(colon + 1, slash - colon - 1);
  std::string_view rest = node.substr(slash + 1);
  std::string_view number = rest.substr(0, rest.find('.'));
  bool point = number.size() < rest.size();
  if (!all_digits(zone) || !all_digits(net) || !all_digits(number) ||
      (point && !all_digits(rest.substr(number.size() + 1)))) {
    return "";
  }
  std::string dash = zone.size() == 1 && net.size() == 3 ? "" : "-";
  return std::string(net) + dash + std::string(rest) + ".txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view node(reinterpret_cast<const char*>(data), size);
  std::string name = receipt_file_name(node);

  bool forbidden[256] = {};
  for (int c = 0; c < 32; ++c) forbidden[c] = true;
  for (unsigned char c : std::string_view("<>:\"|?*/\\")) forbidden[c] = true;
  for (unsigned char c : name) FUZZ_CHECK(!forbidden[c]);
  FUZZ_CHECK(name.size() >= 4 && name.ends_with(".txt"));
  if (std::string expected = address_name(node); !expected.empty()) {
    FUZZ_CHECK(name == expected);
    return 0;
  }

  std::string kept;
  if (node.size() > 2) kept += node.substr(2, 3);
  if (node.size() > 6) kept += node.substr(6);
  std::string stem = name.substr(0, name.size() - 4);
  // A device name gets a "_" at the end of its part before the first dot.
  if (stem.size() == kept.size() + 1) {
    size_t added = std::min(kept.find('.'), kept.size());
    FUZZ_CHECK(stem[added] == '_');
    stem.erase(added, 1);
  }
  FUZZ_CHECK(stem.size() == kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(kept[i]);
    FUZZ_CHECK(stem[i] == (forbidden[c] ? '_' : kept[i]));
  }
  return 0;
}
