// INI text as vexlor.ini holds it, read with SimpleIni, with line numbers.

#include "ini_text.h"

#include <stddef.h>

#include <algorithm>
#include <tuple>

// The library's definitions are compiled here, once; it takes the text as
// bytes, with no conversion, so that a file reads the same on every
// system.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

using Ini = CSimpleIniCaseA;  // names compared as bytes, case and all

constexpr std::string_view kBom = "\xef\xbb\xbf";
constexpr std::string_view kBlanks = " \t";
constexpr char kNotALine[] = "not a [section] or a key = value line";

std::string_view trim_left(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_left(text);
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

bool is_comment(std::string_view text) {
  return !text.empty() && (text[0] == ';' || text[0] == '#');
}

// |value| without a comment at its end: from a ';' after a blank on.
std::string_view without_comment(std::string_view value) {
  for (size_t at = 1; at < value.size(); ++at) {
    if (value[at] == ';' && (value[at - 1] == ' ' || value[at - 1] == '\t')) {
      return trim(value.substr(0, at));
    }
  }
  return value;
}

// Sets |*line| to what |text|, one line without its LF, is. False for a
// comment or a blank line. |after_key| tells that a key line came before
// in the same section, of which |key| is the last.
bool look_at(std::string_view text, bool after_key, const std::string& key,
             IniLine* line) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  line->kind = IniLine::Kind::kWrong;
  // SimpleIni would stop at a NUL and take a lone CR for a line end: the
  // line and the rest of the file would go unread, or be read askew.
  if (text.find('\0') != std::string_view::npos) {
    line->reason = "the line holds a NUL byte";
    return true;
  }
  if (text.find('\r') != std::string_view::npos) {
    line->reason = "a CR byte within the line (lines end in LF or CR LF)";
    return true;
  }
  std::string_view rest = trim_left(text);
  if (rest.empty() || is_comment(rest)) return false;
  line->reason = kNotALine;
  if (rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return true;
    std::string_view after = trim_left(rest.substr(close + 1));
    if (!after.empty() && !is_comment(after)) return true;
    line->kind = IniLine::Kind::kSection;
    line->section = trim(rest.substr(1, close - 1));
    return true;
  }
  size_t equals = rest.find('=');
  if (equals == std::string_view::npos) {
    // Other readers take an indented line for more of the value before.
    if (after_key && rest.size() < text.size()) {
      line->reason = key + " takes one line: an indented line continues it";
    }
    return true;
  }
  line->key = trim(rest.substr(0, equals));
  if (!line->key.empty()) line->kind = IniLine::Kind::kKey;
  return true;
}

// A key of the text as SimpleIni read it.
struct Entry {
  int order;  // SimpleIni's count of sections and keys so far
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Every key SimpleIni read in |ini|, in the order of the text.
std::vector<Entry> entries_of(const Ini& ini) {
  std::vector<Entry> entries;
  Ini::TNamesDepend sections;
  ini.GetAllSections(sections);
  for (const Ini::Entry& section : sections) {
    const Ini::TKeyVal* keys = ini.GetSection(section.pItem);
    if (keys == nullptr) continue;
    for (const auto& [key, value] : *keys) {
      entries.push_back({key.nOrder, section.pItem, key.pItem, value});
    }
  }
  std::ranges::sort(entries, {}, &Entry::order);
  return entries;
}

// Sets the values of the key lines of |lines| from SimpleIni's reading of
// |text|, the text up to the first wrong line. The two readings must agree
// line for line; where they do not, that line is wrong and the last.
void fill_in_values(std::string_view text, std::vector<IniLine>* lines) {
  Ini ini(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false);
  std::vector<Entry> entries;
  if (ini.LoadData(text.data(), text.size()) >= 0) entries = entries_of(ini);
  size_t next = 0;
  for (auto line = lines->begin(); line != lines->end(); ++line) {
    if (line->kind != IniLine::Kind::kKey) continue;
    if (next == entries.size() ||
        std::tie(entries[next].section, entries[next].key) !=
            std::tie(line->section, line->key)) {
      line->kind = IniLine::Kind::kWrong;
      line->reason = kNotALine;
      lines->erase(line + 1, lines->end());
      return;
    }
    line->value = without_comment(entries[next++].value);
  }
}

}  // namespace

std::vector<IniLine> read_ini_text(std::string_view text) {
  // SimpleIni takes off a BOM, and only one: it reads the text as given.
  std::string_view given = text;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<IniLine> lines;
  std::string section;
  std::string key;            // the last key line's, in this section
  size_t read = text.size();  // the bytes before the first wrong line
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = std::min(text.find('\n', start), text.size());
    IniLine line;
    line.number = number;
    if (look_at(text.substr(start, end - start), !key.empty(), key, &line)) {
      bool wrong = line.kind == IniLine::Kind::kWrong;
      if (line.kind == IniLine::Kind::kSection) {
        section = line.section;
        key.clear();
      } else if (line.kind == IniLine::Kind::kKey) {
        line.section = section;
        key = line.key;
      }
      lines.push_back(std::move(line));
      if (wrong) {
        read = start;
        break;
      }
    }
    start = end + 1;
  }
  fill_in_values(given.substr(0, given.size() - text.size() + read), &lines);
  return lines;
}
