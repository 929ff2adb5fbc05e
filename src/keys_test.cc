/*
 * Tests parse_key: which key each byte string begins with and how many bytes it takes. The tests
 * cover partial keys, which take nothing while more bytes may follow and are taken as far as they
 * go at the end of input. They also cover over-long escape sequences, which are dropped in part.
 */
#include "keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;

// Parsed with |complete| false. Trailing bytes such as the 'x' after "\xc3\xa9" are not taken, so
// they stay for the next call.
TEST(KeysTest, ParsesKeys) {
  static const struct {
    std::string_view bytes;
    Key key;
    size_t length;
  } kCases[] = {
      {"a"sv, Key::kText, 1},
      {"\xc3\xa9x"sv, Key::kText, 2},
      {"\xe7\x8e\x8b"sv, Key::kText, 3},
      {"\xf0\x9f\x98\x80"sv, Key::kText, 4},
      {"\r"sv, Key::kEnter, 1},
      {"\n"sv, Key::kEnter, 1},
      {"\x7f"sv, Key::kBackspace, 1},
      {"\b"sv, Key::kBackspace, 1},
      {"\x01"sv, Key::kHome, 1},
      {"\x05"sv, Key::kEnd, 1},
      {"\x02"sv, Key::kLeft, 1},
      {"\x06"sv, Key::kRight, 1},
      {"\x04"sv, Key::kCtrlD, 1},
      {"\x0b"sv, Key::kKillToEnd, 1},
      {"\x15"sv, Key::kKillToStart, 1},
      {"\x17"sv, Key::kKillWord, 1},
      {"\x1a"sv, Key::kEndOfInput, 1},
      {"\x03"sv, Key::kInterrupt, 1},
      {"\t"sv, Key::kIgnored, 1},
      {"\0"sv, Key::kIgnored, 1},
      // CSI and SS3 forms, with and without modifiers.
      {"\x1b[Dx"sv, Key::kLeft, 3},
      {"\x1b[C"sv, Key::kRight, 3},
      {"\x1bOD"sv, Key::kLeft, 3},
      {"\x1bOC"sv, Key::kRight, 3},
      {"\x1b[1;5D"sv, Key::kLeft, 6},
      {"\x1b[1;2C"sv, Key::kRight, 6},
      {"\x1b[H"sv, Key::kHome, 3},
      {"\x1bOH"sv, Key::kHome, 3},
      {"\x1b[1~"sv, Key::kHome, 4},
      {"\x1b[7~"sv, Key::kHome, 4},
      {"\x1b[F"sv, Key::kEnd, 3},
      {"\x1b[4~"sv, Key::kEnd, 4},
      {"\x1b[8~"sv, Key::kEnd, 4},
      {"\x1b[3~"sv, Key::kDelete, 4},
      {"\x1b[3;5~"sv, Key::kDelete, 6},
      // Keys the console does not use, taken whole.
      {"\x1b[A"sv, Key::kIgnored, 3},
      {"\x1b[1;5B"sv, Key::kIgnored, 6},
      {"\x1b[2~"sv, Key::kIgnored, 4},
      {"\x1b[5~"sv, Key::kIgnored, 4},
      {"\x1b[15~"sv, Key::kIgnored, 5},
      {"\x1b[24;2~"sv, Key::kIgnored, 7},
      {"\x1bOP"sv, Key::kIgnored, 3},
      {"\x1b[[A"sv, Key::kIgnored, 4},  // the Linux console's F1
      {"\x1b[200~"sv, Key::kIgnored, 6},
      // ESC before anything else is ignored alone; a sequence broken off
      // by a control character ends before it.
      {"\x1bx"sv, Key::kIgnored, 1},
      {"\x1b\x1b[D"sv, Key::kIgnored, 1},
      {"\x1b[1\r"sv, Key::kIgnored, 3},
      // C1 controls and bytes that are no UTF-8.
      {"\xc2\x9b"sv, Key::kIgnored, 2},
      {"\x9b"sv, Key::kIgnored, 1},
      {"\xff"sv, Key::kIgnored, 1},
      {"\xc3x"sv, Key::kIgnored, 1},
      {"\xc2\xa0"sv, Key::kText, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    // "\xc3x" shows a lead byte without its continuation ignored alone, and "\xc2\xa0" is text
    // because it lies above the C1 range.
    KeyPress press = parse_key(c.bytes, false);
    EXPECT_EQ(press.key, c.key);
    EXPECT_EQ(press.length, c.length);
  }
}

TEST(KeysTest, WaitsForTheRestOfAKey) {
  for (std::string_view bytes : {"\x1b"sv, "\x1b["sv, "\x1b[1;5"sv, "\x1bO"sv,
                                 "\xe7"sv, "\xe7\x8e"sv, "\xf0\x9f\x98"sv}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    // Length 0 tells the caller to wait for more bytes.
    EXPECT_EQ(parse_key(bytes, false).length, 0u);
    // At the end of input it is taken as far as it goes.
    KeyPress last = parse_key(bytes, true);
    EXPECT_EQ(last.key, Key::kIgnored);
    EXPECT_GT(last.length, 0u);
  }
  // Empty input takes nothing.
  EXPECT_EQ(parse_key("", false).length, 0u);
}

TEST(KeysTest, OverlongSequenceIsDropped) {
  // With 100 digits the sequence passes kMaxSequence, so parse_key drops only its first 32 bytes
  // and leaves the rest.
  std::string bytes = "\x1b[" + std::string(100, '1') + "D";
  KeyPress press = parse_key(bytes, false);
  EXPECT_EQ(press.key, Key::kIgnored);
  EXPECT_GT(press.length, 0u);
  EXPECT_LT(press.length, bytes.size());
}

}  // namespace
