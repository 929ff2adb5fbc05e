// receipt_file_name of any node number is a plain file name of the working
// directory that every platform can hold: no "/", "\", control character
// or <>:"|?*, ends in ".txt", and is the node number's characters but those
// at positions 0, 1 and 5, in order, with only those bytes replaced by "_",
// and at most one "_" added after a device name.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "billing.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view node(reinterpret_cast<const char*>(data), size);
  std::string name = receipt_file_name(node);

  bool forbidden[256] = {};
  for (int c = 0; c < 32; ++c) forbidden[c] = true;
  for (unsigned char c : std::string_view("<>:\"|?*/\\")) forbidden[c] = true;
  for (unsigned char c : name) FUZZ_CHECK(!forbidden[c]);
  FUZZ_CHECK(name.size() >= 4 && name.ends_with(".txt"));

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
