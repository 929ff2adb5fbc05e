#include "ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiTest, FoldsAsciiLettersOnly) {
  EXPECT_EQ(ascii_lowered("NODELIST.122 @Zz[`"), "nodelist.122 @zz[`");
  // UTF-8 and other bytes stay: "Ä" and a byte 0xC1 are no ASCII letters.
  EXPECT_EQ(ascii_lowered("\xC3\x84\xC1Q"), "\xC3\x84\xC1q");
}

TEST(AsciiTest, ComparesIgnoringCase) {
  static const struct {
    std::string_view a, b;
    bool equal, starts;
  } kCases[] = {
      {"Hold", "HOLD", true, true},
      {"hold", "Hol", false, true},
      {"Hol", "hold", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"\xC3\xA4", "\xC3\x84", false, false},  // not ASCII: no case folded
      {"@", "`", false, false},                // one apart, as A and a are
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
    EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal);
    EXPECT_EQ(starts_ignoring_case(c.a, c.b), c.starts);
  }
}

}  // namespace
