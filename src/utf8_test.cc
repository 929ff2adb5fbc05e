#include "utf8.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

// The bytes of |text| as hex, for traces.
std::string hex(std::string_view text) {
  std::string out;
  char byte[4];
  for (unsigned char c : text) {
    snprintf(byte, sizeof byte, "%02x ", c);
    out += byte;
  }
  return out;
}

TEST(Utf8Test, CharLength) {
  static const struct {
    std::string_view text;
    size_t expected;  // length of the character at position 0
  } kCases[] = {
      {"A"sv, 1},
      {"\0"sv, 1},
      {"\x7f"sv, 1},
      // Well-formed sequences at the edges of their ranges.
      {"\xc2\x80"sv, 2},          // U+0080
      {"\xc3\xbc"sv, 2},          // ü
      {"\xdf\xbf"sv, 2},          // U+07FF
      {"\xe0\xa0\x80"sv, 3},      // U+0800
      {"\xe2\x82\xac"sv, 3},      // €
      {"\xed\x9f\xbf"sv, 3},      // U+D7FF, the last before the surrogates
      {"\xee\x80\x80"sv, 3},      // U+E000, the first after them
      {"\xef\xbf\xbf"sv, 3},      // U+FFFF
      {"\xf0\x90\x80\x80"sv, 4},  // U+10000
      {"\xf0\x9f\x98\x80"sv, 4},  // an emoji
      {"\xf4\x8f\xbf\xbf"sv, 4},  // U+10FFFF
      {"\xc3\xbcx"sv, 2},
      // Overlong forms are one invalid byte each.
      {"\xc0\x80"sv, 1},
      {"\xc1\xbf"sv, 1},
      {"\xe0\x80\x80"sv, 1},
      {"\xe0\x9f\xbf"sv, 1},
      {"\xf0\x80\x80\x80"sv, 1},
      {"\xf0\x8f\xbf\xbf"sv, 1},
      // Surrogates and code points beyond U+10FFFF.
      {"\xed\xa0\x80"sv, 1},
      {"\xed\xbf\xbf"sv, 1},
      {"\xf4\x90\x80\x80"sv, 1},
      {"\xf5\x80\x80\x80"sv, 1},
      {"\xf8\x88\x80\x80\x80"sv, 1},
      {"\xfe"sv, 1},
      {"\xff"sv, 1},
      // Stray continuation bytes.
      {"\x80"sv, 1},
      {"\xbf\xbf"sv, 1},
      // Sequences cut short by the end of the text or by another byte.
      {"\xc3"sv, 1},
      {"\xc3Z"sv, 1},
      {"\xc3\xc3\xbc"sv, 1},
      {"\xe2\x82"sv, 1},
      {"\xe2\x82Z"sv, 1},
      {"\xe2Z\xac"sv, 1},
      {"\xf0\x9f\x98"sv, 1},
      {"\xf0\x9f\x98Z"sv, 1},
      {"\xf0\x9fZ\x80"sv, 1},
      {"\xc3\0"sv, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(c.expected, utf8_char_length(c.text, 0));
  }
}

TEST(Utf8Test, CharLengthInsideText) {
  std::string_view text =
      "a\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"
      "b"sv;
  EXPECT_EQ(1u, utf8_char_length(text, 0));
  EXPECT_EQ(2u, utf8_char_length(text, 1));
  EXPECT_EQ(1u, utf8_char_length(text, 2));  // a continuation byte
  EXPECT_EQ(3u, utf8_char_length(text, 3));
  EXPECT_EQ(4u, utf8_char_length(text, 6));
  EXPECT_EQ(1u, utf8_char_length(text, 10));
  // The view ends inside a character: only the view counts.
  EXPECT_EQ(1u, utf8_char_length(text.substr(0, 5), 3));
}

TEST(Utf8Test, LastCharLength) {
  static const struct {
    std::string_view text;
    size_t expected;
  } kCases[] = {
      {"a"sv, 1},
      {"ab"sv, 1},
      {"\0"sv, 1},
      {"\xc3\xbc"sv, 2},
      {"a\xc3\xbc"sv, 2},
      {"\xc3\xbcz"sv, 1},
      {"\xe2\x82\xac"sv, 3},
      {"x\xf0\x9f\x98\x80"sv, 4},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80"sv, 4},
      {"\xc3"sv, 1},
      {"a\xc3"sv, 1},
      {"\x80"sv, 1},
      {"a\xbc"sv, 1},
      {"\xc3\xbc\xbc"sv, 1},
      {"\xe2\x82"sv, 1},
      {"\xf0\x9f\x98"sv, 1},
      {"\xf0\x9f\x98\x80\x80"sv, 1},
      {"\x80\x80\x80\x80\x80"sv, 1},
      {"\xed\xa0\x80"sv, 1},
      {"\xe0\x80\x80"sv, 1},
      {"\xc0\xaf"sv, 1},
      {"\xf4\x90\x80\x80"sv, 1},
      {"\xff"sv, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(c.expected, utf8_last_char_length(c.text));
  }
}

// Walking a text forwards and backwards must find the same characters, or
// line editing would erase something else than what the columns count.
TEST(Utf8Test, ForwardAndBackwardAgree) {
  static const std::string_view kTexts[] = {
      "plain ascii"sv,
      "M\xc3\xbcller \xc5\x81ukasz"sv,
      "\xe5\xb1\xb1\xe7\x94\xb0\xf0\x9f\x98\x80"sv,
      "\xe2\x82\xac\x80\xc3"sv,
      "\xf0\xe2\x82\xac"sv,
      "\xe2\xc3\xbc"sv,
      "\xed\xa0\x80\xed\x9f\xbf"sv,
      "\xc0\x80\xc1\xbf\xf5\x80"sv,
      "\x80\x80\x80\x80\x80\x80"sv,
      "\xf0\x9f\x98\xf0\x9f\x98\x80\x80"sv,
      "a\0\xff\xfe\xc3\xbc\0"sv,
  };
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(hex(text));
    std::vector<size_t> forward, backward;
    for (size_t pos = 0; pos < text.size();) {
      size_t length = utf8_char_length(text, pos);
      ASSERT_GE(length, 1u);
      forward.push_back(length);
      pos += length;
    }
    for (std::string_view rest = text; !rest.empty();) {
      size_t length = utf8_last_char_length(rest);
      ASSERT_GE(length, 1u);
      ASSERT_LE(length, rest.size());
      backward.insert(backward.begin(), length);
      rest.remove_suffix(length);
    }
    EXPECT_EQ(forward, backward);
  }
}

TEST(AppendColumnTest, AsciiLikePrintf) {
  static const struct {
    const char* text;
    size_t width;
    size_t max_chars;
  } kCases[] = {
      {"", 5, 4},
      {"", 0, 0},
      {"abc", 5, 4},
      {"abcd", 5, 4},
      {"abcde", 5, 4},
      {"abcdefghij", 5, 4},
      {"Node #", 11, 10},
      {"1:249/108", 11, 10},
      {"2:5020/1234", 11, 10},
      {"2:5020/12345", 11, 10},
      {"Sysop Name", 20, 19},
      {"abcdefghijklmnopqrs", 20, 19},
      {"abcdefghijklmnopqrst", 20, 19},
      {"Bal.", 5, 4},
      {"abc", 0, 10},
      {"abc", 2, 10},
      {"abc", 3, 0},
      {"  a  ", 7, 4},
      {"tab\there", 10, 9},
      {"x", 1, 1},
  };
  for (const auto& c : kCases) {
    char expected[64];
    snprintf(expected, sizeof expected, "%-*.*s", static_cast<int>(c.width),
             static_cast<int>(c.max_chars), c.text);
    SCOPED_TRACE(std::string("\"") + c.text + "\" width " +
                 std::to_string(c.width) + " max " +
                 std::to_string(c.max_chars));
    std::string out = "|";
    append_column(&out, c.text, c.width, c.max_chars);
    EXPECT_EQ(std::string("|") + expected, out);
  }
}

TEST(AppendColumnTest, CountsTerminalColumns) {
  static const struct {
    std::string_view text;
    size_t width;
    size_t max_width;
    std::string_view expected;
  } kCases[] = {
      // Latin and Cyrillic take a column a letter, as before.
      {"M\xc3\xbcller"sv, 20, 19, "M\xc3\xbcller              "sv},
      {"\xc5\x81ukasz"sv, 20, 19, "\xc5\x81ukasz              "sv},
      {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"sv, 6, 5,
       "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd  "sv},
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc"sv, 5, 4,
       "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4 "sv},
      {"abcdefghi\xc3\xa9xyz"sv, 11, 10, "abcdefghi\xc3\xa9 "sv},
      // Wide characters take two columns each: 王小明 is six.
      {"\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e"sv, 11, 10,
       "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e     "sv},
      {"\xf0\x9f\x98\x80"sv, 5, 4, "\xf0\x9f\x98\x80   "sv},
      {"\xef\xbc\xa1"sv, 3, 2, "\xef\xbc\xa1 "sv},  // fullwidth A
      // A wide character that would pass the cut is left out whole.
      {"abcdefghi\xe7\x8e\x8b"sv, 11, 10, "abcdefghi  "sv},
      {"\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94"
       "\xe5\x85\xad"sv,
       11, 10,
       "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94 "sv},
      // Combining marks and zero-width characters take none, and stay
      // with the letter before them, also at the cut.
      {"Jose\xcc\x81 Nun\xcc\x83"
       "ez"sv,
       12, 11,
       "Jose\xcc\x81 Nun\xcc\x83"
       "ez  "sv},
      {"abcd\xcc\x81"
       "e"sv,
       5, 4, "abcd\xcc\x81 "sv},
      {"ab\xe2\x80\x8b"
       "c"sv,
       4, 3,
       "ab\xe2\x80\x8b"
       "c "sv},
      // Invalid bytes and C1 controls take one column each and are copied
      // as they are.
      {"\xff\xfezy"sv, 5, 3, "\xff\xfez  "sv},
      {"\x80\x80\x80"sv, 4, 4, "\x80\x80\x80 "sv},
      {"abc\xe2\x82"sv, 5, 4, "abc\xe2 "sv},
      {"\xed\xa0\x80"sv, 4, 2, "\xed\xa0  "sv},
      {"\xc3\xbc\xc3"sv, 4, 4, "\xc3\xbc\xc3  "sv},
      {"\xc2\x9b"
       "1m"sv,
       4, 3,
       "\xc2\x9b"
       "1m "sv},
      // Wider than the column but within the cut: not cut.
      {"M\xc3\xbcller"sv, 3, 10, "M\xc3\xbcller"sv},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(hex(c.text) + "width " + std::to_string(c.width) + " max " +
                 std::to_string(c.max_width));
    std::string out;
    append_column(&out, c.text, c.width, c.max_width);
    EXPECT_EQ(hex(c.expected), hex(out));
  }
}

TEST(CutAtCharacterTest, NeverEndsInsideACharacter) {
  static const struct {
    std::string text;
    size_t bytes;
    std::string expected;
  } kCases[] = {
      {"Smith", 35, "Smith"},
      {std::string(40, 'a'), 35, std::string(35, 'a')},
      // "ü" is two bytes, at 34 and 35: it goes whole.
      {std::string(34, 'a') + "\xc3\xbc", 35, std::string(34, 'a')},
      {std::string(33, 'a') + "\xc3\xbc", 35,
       std::string(33, 'a') + "\xc3\xbc"},
      // A four-byte character cut after each of its bytes.
      {std::string(32, 'a') + "\xf0\x9f\x98\x80", 35, std::string(32, 'a')},
      {std::string(31, 'a') + "\xf0\x9f\x98\x80", 35,
       std::string(31, 'a') + "\xf0\x9f\x98\x80"},
      {"", 35, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, cut_at_character(c.text, c.bytes));
  }
}

TEST(Utf8Test, Width) {
  static const struct {
    std::string_view text;
    size_t expected;
  } kCases[] = {
      {""sv, 0},
      {"Jon Smith"sv, 9},
      {"tab\there"sv, 8},
      {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"sv, 4},
      {"\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e"sv, 6},
      {"Nun\xcc\x83"
       "ez"sv,
       5},
      {"\xef\xbb\xbf"sv, 0},  // zero-width no-break space
      {"\xff\x80"sv, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(c.expected, utf8_width(c.text));
  }
}

}  // namespace
