// INI text as vexlor.ini holds it, read with SimpleIni: "[section]" lines,
// "key = value" lines, comment lines that start with ";" or "#", and blank
// lines. A ";" after a blank ends a value (a comment follows), blanks
// around names and values do not count, lines end in LF or CR LF, and a
// UTF-8 BOM may come first. SimpleIni counts no lines and passes over a
// line it cannot read without a word, so the lines are numbered and
// checked here.
#ifndef VEXLOR_INI_TEXT_H_
#define VEXLOR_INI_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

// A line of INI text that says something.
struct IniLine {
  enum class Kind { kSection, kKey, kWrong };
  Kind kind = Kind::kWrong;
  int number = 0;       // counting from 1
  std::string section;  // kSection: its name; kKey: the section it is in,
                        // "" before the first
  std::string key;      // kKey: its name
  std::string value;    // kKey: its value
  std::string reason;   // kWrong: what is wrong with the line
};

// The section and key lines of |text| in their order. A line that is none
// of these, nor a comment or a blank line, ends the reading: it is the
// last, a kWrong one. A line may be of any length.
std::vector<IniLine> read_ini_text(std::string_view text);

#endif  // VEXLOR_INI_TEXT_H_
