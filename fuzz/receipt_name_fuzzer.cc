// receipt_file_name of any node number is a plain file name of the working
// directory: no "/", "\" or NUL, ends in ".txt", and is the node number's
// characters but those at positions 0, 1 and 5, in order, with only the
// three unsafe bytes replaced by "_".
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "billing.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view node(reinterpret_cast<const char*>(data), size);
  std::string name = receipt_file_name(node);

  FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0", 3)) ==
             std::string::npos);
  FUZZ_CHECK(name.size() >= 4 && name.ends_with(".txt"));

  std::string kept;
  if (node.size() > 2) kept += node.substr(2, 3);
  if (node.size() > 6) kept += node.substr(6);
  std::string_view stem(name.data(), name.size() - 4);
  FUZZ_CHECK(stem.size() == kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    bool unsafe = kept[i] == '/' || kept[i] == '\\' || kept[i] == '\0';
    FUZZ_CHECK(stem[i] == (unsafe ? '_' : kept[i]));
  }
  return 0;
}
