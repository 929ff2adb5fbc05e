/*
 * Tests read_ini_text() by turning each IniLine it returns into one short string with shown(),
 * collecting them with read(), and comparing the list against the expected one. The three tests
 * cover well-formed texts, texts whose reading stops at their first wrong line, and lines of many
 * lengths. Each table loop sets SCOPED_TRACE, so a failing case is reported by its name.
 */
#include "ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A line as text, for comparing: "3 [netmail]", "4 netmail.name=B",
// "5 wrong: REASON".
std::string shown(const IniLine& line) {
  // Every form starts with the line number and a space, so a wrong number fails the comparison
  // just as a wrong kind or text would.
  std::string text = std::to_string(line.number) + " ";
  switch (line.kind) {
    case IniLine::Kind::kSection:
      return text + "[" + line.section + "]";
    case IniLine::Kind::kKey:
      // A key before any section has "" as its section, so it shows as ".k=v", as the "keys before
      // any section" case expects.
      return text + line.section + "." + line.key + "=" + line.value;
    case IniLine::Kind::kWrong:
      return text + "wrong: " + line.reason;
  }
  // Reached only for a kind outside the three enumerators; then just the number and a space are
  // shown.
  return text;
}

// Returning strings instead of IniLine values lets EXPECT_EQ compare and print whole lists, with
// no equality operator needed for IniLine.
std::vector<std::string> read(const std::string& text) {
  std::vector<std::string> lines;
  for (const IniLine& line : read_ini_text(text)) lines.push_back(shown(line));
  return lines;
}

// The reason shared by every line that is neither a section nor a key; the other reasons are
// written out in full in their cases.
constexpr char kNotALine[] = "wrong: not a [section] or a key = value line";

TEST(IniTextTest, ReadsSectionsKeysAndTheirLines) {
  static const struct {
    const char* name;
    // A std::string, not a const char*, so texts built with the s suffix or std::string(64, '\0')
    // keep their NUL bytes and are not cut at the first one.
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"empty", "", {}},
      {"comments and blank lines only", "; one\n# two\n\n  \t\n", {}},
      {"LF", "[a]\nk = v\n", {"1 [a]", "2 a.k=v"}},
      {"CR LF, a BOM, and a last line without a line end",
       "\xef\xbb\xbf[a]\r\n\r\nk=v\r\nl = w",
       {"1 [a]", "3 a.k=v", "4 a.l=w"}},
      {"a second BOM is part of the first line",
       "\xef\xbb\xbf\xef\xbb\xbf; k = v\n",
       {"1 .\xef\xbb\xbf; k=v"}},
      {"a CR before the end of the file ends the line",
       "[a]\nk = v\r",
       {"1 [a]", "2 a.k=v"}},
      {"blanks around names and values, indented lines",
       "  [ two words ]  \n\tk  \t=   a value\t \n  l = w\n",
       {"1 [two words]", "2 two words.k=a value", "3 two words.l=w"}},
      {"a comment after a blank ends a value; one without a blank does not",
       "[a]\nk = v ; note\nl = x;y\nm = x\t; note ; more\nn = p#q\n",
       {"1 [a]", "2 a.k=v", "3 a.l=x;y", "4 a.m=x", "5 a.n=p#q"}},
      {"a value that is only a comment is kept, as it has no blank before",
       "[a]\nk = ; none\n",
       {"1 [a]", "2 a.k=; none"}},
      {"comments after a section",
       "[a] ; first\n[b]# second\n",
       {"1 [a]", "2 [b]"}},
      {"an empty value, = in a value, a second =",
       "[a]\nk =\nl = x = y\n",
       {"1 [a]", "2 a.k=", "3 a.l=x = y"}},
      {"keys before any section", "k = v\n[a]\n", {"1 .k=v", "2 [a]"}},
      {"a section again, a key again: each line as it is",
       "[a]\nk = 1\n[b]\nk = 2\n[a]\nk = 3\n",
       {"1 [a]", "2 a.k=1", "3 [b]", "4 b.k=2", "5 [a]", "6 a.k=3"}},
      {"names as bytes: case and UTF-8 kept",
       "[A]\nK\xc3\xa9y = V\xc3\xa4lue\n",
       {"1 [A]", "2 A.K\xc3\xa9y=V\xc3\xa4lue"}},
      {"no multi-line values, no quotes taken off",
       "[a]\nk = <<<END\nl = \"q\"\n",
       {"1 [a]", "2 a.k=<<<END", "3 a.l=\"q\""}},
  };
  // Each case is checked, even after an earlier one fails.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, read(c.text));
  }
}

// The first wrong line ends the reading: what comes after it is not read.
TEST(IniTextTest, AWrongLineIsTheLast) {
  static const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"no =", "[a]\nk v\nl = w\n", {"1 [a]", std::string("2 ") + kNotALine}},
      {"no name", "[a]\n= v\n", {"1 [a]", std::string("2 ") + kNotALine}},
      {"no ]", "[a\nk = v\n", {std::string("1 ") + kNotALine}},
      {"text after ]", "[a] b\n", {std::string("1 ") + kNotALine}},
      {"an indented line after a key",
       "[a]\nname = Billing\n  Office\n",
       {"1 [a]", "2 a.name=Billing",
        "3 wrong: name takes one line: an indented line continues it"}},
      {"an indented line after a section",
       "[a]\n  Office\n",
       {"1 [a]", std::string("2 ") + kNotALine}},
      {"a NUL in a value",
       "[a]\naddress = 2:5020/1\0junk\nk = v\n"s,
       {"1 [a]", "2 wrong: the line holds a NUL byte"}},
      {"a NUL in a comment",
       "[a]\n; \0\n"s,
       {"1 [a]", "2 wrong: the line holds a NUL byte"}},
      {"a file of zeros",
       std::string(64, '\0'),
       {"1 wrong: the line holds a NUL byte"}},
      {"a CR alone",
       "[a]\r\nk = v\rl = w\r\n",
       {"1 [a]",
        "2 wrong: a CR byte within the line (lines end in LF or CR LF)"}},
      {"lines ending in CR alone",
       "[a]\rk = v\r",
       {"1 wrong: a CR byte within the line (lines end in LF or CR LF)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, read(c.text));
  }
}

// No line is too long: a value of any length is read whole, and the lines
// after it keep their numbers.
TEST(IniTextTest, LinesOfAnyLength) {
  // Each length builds a key line, a comment line and a second key line, all three as long as the
  // value.
  for (size_t length : {197u, 198u, 199u, 200u, 4096u, 100000u}) {
    SCOPED_TRACE(length);
    std::string value(length, 'x');
    std::vector<std::string> expected = {"1 [a]", "2 a.k=" + value,
                                         "4 a.l=" + value};
    EXPECT_EQ(expected, read("[a]\nk = " + value + "\n; " + value +
                             "\nl = " + value + "\n"));
  }
}

}  // namespace
