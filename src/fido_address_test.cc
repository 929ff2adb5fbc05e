#include "fido_address.h"

#include <gtest/gtest.h>

namespace {

TEST(FidoAddressTest, ReadsAndWritesSixteenBitAddresses) {
  static const struct {
    const char* text;
    bool valid;
    FidoAddress address;
    const char* formatted;  // when valid
  } kCases[] = {
      {"1:249/108", true, {1, 249, 108, 0}, "1:249/108"},
      {"2:5020/1042.7", true, {2, 5020, 1042, 7}, "2:5020/1042.7"},
      {"65535:65535/65535.65535",
       true,
       {65535, 65535, 65535, 65535},
       "65535:65535/65535.65535"},
      {"2:5020/0", true, {2, 5020, 0, 0}, "2:5020/0"},
      {"2:5020/1042.0", true, {2, 5020, 1042, 0}, "2:5020/1042"},
      {"02:05020/01042", true, {2, 5020, 1042, 0}, "2:5020/1042"},
      {"65536:1/1", false, {}, ""},
      {"1:65536/1", false, {}, ""},
      {"1:1/65536", false, {}, ""},
      {"1:1/1.65536", false, {}, ""},
      {"1:1/99999999999999999999", false, {}, ""},
      {"0:1/1", false, {}, ""},
      {"1:249", false, {}, ""},
      {"1:249/", false, {}, ""},
      {"1:249/108.", false, {}, ""},
      {"1:249/108@fidonet", false, {}, ""},
      {" 1:249/108", false, {}, ""},
      {"1:249/108 ", false, {}, ""},
      {"-1:249/108", false, {}, ""},
      {"1:2\xd9\xa3/1", false, {}, ""},  // an Arabic-Indic digit
      {"", false, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    FidoAddress address{9, 9, 9, 9};
    ASSERT_EQ(c.valid, parse_fido_address(c.text, &address));
    if (!c.valid) {
      EXPECT_EQ((FidoAddress{9, 9, 9, 9}), address);  // untouched
      continue;
    }
    EXPECT_EQ(c.address, address);
    EXPECT_EQ(c.formatted, format_fido_address(address));
  }
}

TEST(FidoAddressTest, NodeLeavesOutThePoint) {
  EXPECT_EQ("2:5020/1042", format_fido_node({2, 5020, 1042, 7}));
}

}  // namespace
