// INI text on arbitrary bytes reads as a reference working on each line
// alone reads it: after a UTF-8 BOM, LF ends a line and a CR before it
// does not count; a line holding a NUL or another CR is wrong; a line of
// blanks, or starting with ';' or '#' after them, says nothing; "[name]"
// with at most a comment after it is a section; "key = value" with a key
// is a key, its value trimmed of blanks and cut at a ';' after a blank;
// anything else is wrong. The first wrong line is the last one read.
// Since the values come from SimpleIni, this checks that its reading and
// the line numbers found beside it agree.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "ini_text.h"

namespace {

struct Line {
  int number;
  IniLine::Kind kind;
  std::string section, key, value;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

bool comment(std::string_view text) {
  return text.starts_with(';') || text.starts_with('#');
}

std::vector<Line> reference(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<Line> lines;
  std::string section;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    Line read = {number, IniLine::Kind::kWrong, "", "", ""};
    std::string_view rest = trimmed(line);
    if (line.find('\0') == std::string_view::npos &&
        line.find('\r') == std::string_view::npos) {
      if (rest.empty() || comment(rest)) continue;
      if (rest.front() == '[') {
        size_t close = rest.find(']');
        if (close != std::string_view::npos) {
          std::string_view after = trimmed(rest.substr(close + 1));
          if (after.empty() || comment(after)) {
            read.kind = IniLine::Kind::kSection;
            section = read.section = trimmed(rest.substr(1, close - 1));
          }
        }
      } else if (size_t equals = rest.find('=');
                 equals != std::string_view::npos &&
                 !trimmed(rest.substr(0, equals)).empty()) {
        read.kind = IniLine::Kind::kKey;
        read.section = section;
        read.key = trimmed(rest.substr(0, equals));
        std::string_view value = trimmed(rest.substr(equals + 1));
        for (size_t at = 1; at < value.size(); ++at) {
          if (value[at] == ';' &&
              (value[at - 1] == ' ' || value[at - 1] == '\t')) {
            value = trimmed(value.substr(0, at));
            break;
          }
        }
        read.value = value;
      }
    }
    lines.push_back(read);
    if (read.kind == IniLine::Kind::kWrong) break;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Line> expected = reference(text);
  std::vector<IniLine> lines = read_ini_text(text);
  FUZZ_CHECK(lines.size() == expected.size());
  for (size_t i = 0; i < lines.size() && i < expected.size(); ++i) {
    const IniLine& got = lines[i];
    const Line& want = expected[i];
    FUZZ_CHECK(got.number == want.number);
    FUZZ_CHECK(got.kind == want.kind);
    if (got.kind == IniLine::Kind::kWrong) {
      FUZZ_CHECK(!got.reason.empty());
      continue;
    }
    FUZZ_CHECK(got.section == want.section);
    FUZZ_CHECK(got.key == want.key);
    FUZZ_CHECK(got.value == want.value);
  }
  return 0;
}
