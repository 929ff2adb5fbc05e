// ASCII letter case, folded where the program matches a word or a name in
// any case: nodelist keywords and file names, month names, the names
// Windows keeps for devices, the words of amounts. Every other byte, UTF-8
// among them, stays as it is.
#ifndef VEXLOR_ASCII_H_
#define VEXLOR_ASCII_H_

#include <string>
#include <string_view>

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// |text| with its ASCII letters in lower case.
std::string ascii_lowered(std::string_view text);

// Whether |a| and |b| are equal but for the case of their ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Whether |text| starts with |prefix| but for the case of their ASCII
// letters.
bool starts_ignoring_case(std::string_view text, std::string_view prefix);

#endif  // VEXLOR_ASCII_H_
