/*
 * Tests NodeGroups by writing a database file whose records carry only a node number, reading it
 * through the fixture's read(), and then checking the counts by text, the counts by address, the
 * sorted address list and the last-record answers of Countdown. Every test builds its database
 * from a list of node numbers, one record each, in the order given. The fixture's groups_ is
 * filled anew by each read() call, so each test starts from its own database.
 */
#include "node_groups.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fido_address.h"
#include "test_util.h"

namespace {

// A database of one record for each of |nodes|, only the node number
// filled in.
std::string records_of(const std::vector<std::string>& nodes) {
  std::string text;
  for (const std::string& node : nodes) {
    // Each record is its node number line followed by ten filler lines of "x", so a record has 11
    // lines and only its first one varies.
    text += node + "\r\n";
    for (int field = 1; field < 11; ++field) text += "x\r\n";
  }
  return text;
}

class NodeGroupsTest : public TempDirTest {
 protected:
  // Reads the groups of a database of |nodes|.
  void read(const std::vector<std::string>& nodes, bool addresses = true) {
    write_file("db", records_of(nodes));
    FILE* db = fopen("db", "rb");
    ASSERT_NE(db, nullptr);
    // The size covers the whole text, so every record is read; a smaller size would leave the last
    // records uncounted.
    int64_t size = static_cast<int64_t>(records_of(nodes).size());
    EXPECT_EQ(groups_.read(db, size, addresses), 0);
    EXPECT_EQ(ftell(db), 0);  // back at the start for the next pass
    fclose(db);
  }

  static uint64_t key(const char* node) {
    FidoAddress address;
    EXPECT_TRUE(parse_node_number(node, &address)) << node;
    return address_key(address);
  }

  NodeGroups groups_;
};

TEST_F(NodeGroupsTest, RecordsOfOneTextAndOfOneAddress) {
  // The text "2:5020/189" occurs twice (first and fourth). As addresses, "2:5020/189",
  // "2:5020/0189", the second "2:5020/189", "2:5020/189.0" and " 2:5020/189@fidonet" make the five
  // records of one address.
  read({"2:5020/189", "1:249/108", "2:5020/0189", "2:5020/189", "not a node",
        "2:5020/189.0", "not a node", "1:249/108.1", " 2:5020/189@fidonet"});
  static const struct {
    const char* text;
    uint32_t records;
  } kTexts[] = {
      {"2:5020/189", 2}, {"2:5020/0189", 1}, {"not a node", 2},
      {"1:249/108", 1},  {"missing", 1},
  };
  for (const auto& c : kTexts) {
    EXPECT_EQ(groups_.records_of_text(c.text), c.records) << c.text;
  }
  // The spellings of one node are one address; its point is another.
  EXPECT_EQ(groups_.records_of_address(key("2:5020/189")), 5u);
  EXPECT_EQ(groups_.records_of_address(key("1:249/108")), 1u);
  EXPECT_EQ(groups_.records_of_address(key("1:249/108.1")), 1u);
  EXPECT_EQ(groups_.addresses(),
            (std::vector<uint64_t>{key("1:249/108"), key("1:249/108.1"),
                                   key("2:5020/189")}));
}

// Counting down, a pass through the records in order learns at which
// record each group ends.
TEST_F(NodeGroupsTest, CountdownFindsTheLastRecordOfEachGroup) {
  std::vector<std::string> nodes = {"2:5020/189", "x",     "2:5020/0189",
                                    "x",          "1:1/1", "2:5020/189"};
  read(nodes);
  NodeGroups::Countdown texts(groups_);
  std::vector<bool> last_text;
  for (const std::string& node : nodes) {
    last_text.push_back(texts.last_of_text(node));
  }
  // "2:5020/189" and "x" each have two records, so each is false at its first and true at its
  // second; "2:5020/0189" and "1:1/1" have one record each and are true at once.
  EXPECT_EQ(last_text,
            (std::vector<bool>{false, false, true, true, true, true}));
  NodeGroups::Countdown addresses(groups_);
  std::vector<bool> last_address;
  // The address of 2:5020/189 has three records here (189, 0189 and 189 again), so the countdown
  // starts at 3. Only three of those records pass through it in this loop, which is why the last
  // call still answers true: 1:1/1 has a single record.
  for (const char* node :
       {"2:5020/189", "2:5020/0189", "1:1/1", "2:5020/189"}) {
    last_address.push_back(addresses.last_of_address(key(node)));
  }
  EXPECT_EQ(last_address, (std::vector<bool>{false, false, true, true}));
}

TEST_F(NodeGroupsTest, WithoutAddressesOnlyTexts) {
  // "01:1/1" differs from "1:1/1" as text, so each text has one record. With addresses false, no
  // address list is built at all.
  read({"1:1/1", "01:1/1"}, false);
  EXPECT_EQ(groups_.records_of_text("1:1/1"), 1u);
  EXPECT_TRUE(groups_.addresses().empty());
}

TEST_F(NodeGroupsTest, ManyDistinctNodeNumbersAreOneEach) {
  std::vector<std::string> nodes;
  // There are 20000 distinct numbers plus one repeat of 17, so the first pass finds only one
  // repeated hash, barring collisions. The repeat adds no new address, which leaves 20000
  // addresses.
  for (int i = 0; i < 20000; ++i)
    nodes.push_back("2:5020/" + std::to_string(i));
  nodes.push_back("2:5020/17");
  read(nodes);
  EXPECT_EQ(groups_.records_of_text("2:5020/17"), 2u);
  EXPECT_EQ(groups_.records_of_text("2:5020/18"), 1u);
  EXPECT_EQ(groups_.addresses().size(), 20000u);
}

}  // namespace
