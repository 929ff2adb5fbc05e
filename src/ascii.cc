// ASCII letter case, folded where a word or a name matches in any case.

#include "ascii.h"

#include <algorithm>

std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  return lowered;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_ignoring_case(a, b);
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(
             prefix.begin(), prefix.end(), text.begin(),
             [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}
