/*
 * Tests how FidoNet addresses are read and written. It covers parse_fido_address() on exact text
 * with its 16-bit bounds, parse_node_number() on the looser text a database may hold, the order of
 * address_key(), split_fido_address() keeping parts as written, and format_fido_node() dropping
 * the point. The table tests start each output at {9, 9, 9, 9} to show that a failed parse leaves
 * it unchanged.
 */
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
    // ASSERT ends the whole test at the first case whose verdict differs, before that case's
    // address is compared.
    ASSERT_EQ(c.valid, parse_fido_address(c.text, &address));
    if (!c.valid) {
      EXPECT_EQ((FidoAddress{9, 9, 9, 9}), address);  // untouched
      continue;
    }
    EXPECT_EQ(c.address, address);
    // Formatting gives the shortest spelling: leading zeros and a ".0" point drop out, so
    // formatted can differ from text.
    EXPECT_EQ(c.formatted, format_fido_address(address));
  }
}

// A node number is read as the address it is written as: every spelling
// of one node gives the same address, and blanks around it and a domain
// after it are no part of it.
TEST(FidoAddressTest, NodeNumbersAreReadAsTheirAddress) {
  static const struct {
    const char* text;
    bool valid;
    FidoAddress address;
  } kCases[] = {
      {"2:5020/189", true, {2, 5020, 189, 0}},
      {"2:5020/0189", true, {2, 5020, 189, 0}},
      {"2:5020/189.0", true, {2, 5020, 189, 0}},
      {"02:5020/189", true, {2, 5020, 189, 0}},
      {"2:5020/190@fidonet", true, {2, 5020, 190, 0}},
      {" 2:5020/191 ", true, {2, 5020, 191, 0}},
      {"\t2:5020/192.3@fidonet.org", true, {2, 5020, 192, 3}},
      {"2:5020/193 @fidonet", true, {2, 5020, 193, 0}},
      {"2:5020/194@", true, {2, 5020, 194, 0}},
      {"@2:5020/195", false, {}},
      {"2:5020 /196", false, {}},
      {"2:5020/197x", false, {}},
      {"  ", false, {}},
      {"2:70000/1@fidonet", false, {}},
      {"0:5020/1", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    FidoAddress address{9, 9, 9, 9};
    ASSERT_EQ(c.valid, parse_node_number(c.text, &address));
    // A valid case must yield its address, and an invalid one must leave the {9, 9, 9, 9} start
    // untouched.
    EXPECT_EQ(c.valid ? c.address : (FidoAddress{9, 9, 9, 9}), address);
  }
  // One key for one address, ordered as the address is.
  FidoAddress a;
  FidoAddress b;
  ASSERT_TRUE(parse_node_number("2:5020/0189.0", &a));
  ASSERT_TRUE(parse_node_number("02:5020/189@fidonet", &b));
  // Two spellings of 2:5020/189, with leading zeros, a ".0" point and a domain, give one key.
  EXPECT_EQ(address_key(a), address_key(b));
  EXPECT_LT(address_key({2, 5020, 189, 0}), address_key({2, 5020, 189, 1}));
  // Each field has its own 16 bits, so the highest node and point of net 5020 still sort below
  // node 0 of net 5021.
  EXPECT_LT(address_key({2, 5020, 65535, 65535}), address_key({2, 5021, 0, 0}));
  // In the same way, the zone outranks any net, node or point below it.
  EXPECT_LT(address_key({1, 65535, 65535, 0}), address_key({2, 0, 0, 0}));
}

// Receipt names follow the text of an address: its parts as written.
TEST(FidoAddressTest, SplitKeepsThePartsAsWritten) {
  FidoAddressText parts;
  ASSERT_TRUE(split_fido_address("02:05020/0189.0", &parts));
  EXPECT_EQ("02", parts.zone);
  EXPECT_EQ("05020", parts.net);
  EXPECT_EQ("0189", parts.node);
  EXPECT_EQ("0", parts.point);
  // A split checks only that each part is digits, not its size, so this net and node split even
  // though parse_fido_address() would refuse them.
  ASSERT_TRUE(split_fido_address("1:99999/123456789", &parts));
  EXPECT_EQ("99999", parts.net);
  // With no '.', point is empty rather than "0".
  EXPECT_EQ("", parts.point);
  // Each of these lacks a part, has a '.' without digits, or has text around the address.
  for (const char* text : {"1:249/108.", " 1:249/108", "1:249/108@x", "1:/1",
                           ":249/108", "1:249"}) {
    EXPECT_FALSE(split_fido_address(text, &parts)) << text;
  }
}

TEST(FidoAddressTest, NodeLeavesOutThePoint) {
  // Point 7 is left out, and zone, net and node are written as numbers.
  EXPECT_EQ("2:5020/1042", format_fido_node({2, 5020, 1042, 7}));
}

}  // namespace
