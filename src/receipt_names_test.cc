#include "receipt_names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// One run of G, node by node: the name each receipt gets.
TEST(UniqueReceiptNameTest, NoReceiptTakesAnothersFile) {
  static const struct {
    const char* node;
    const char* name;  // by rule
    const char* expected;
  } kSteps[] = {
      {"1:249/108", "249108.txt", "249108.txt"},
      {"2:249/108", "249108.txt", "249108-2.txt"},
      // A later record of a node gets its first record's file.
      {"1:249/108", "249108.txt", "249108.txt"},
      {"2:249/108", "249108.txt", "249108-2.txt"},
      {"3:249/108", "249108.txt", "249108-3.txt"},
      // A name by rule that an earlier suffix took.
      {"XX249X108-2", "249108-2.txt", "249108-2-2.txt"},
      // The program's own files, in any letter case.
      {"XXbilXl1", "bill1.txt", "bill1-2.txt"},
      {"XXBILXL1", "BILL1.txt", "BILL1-3.txt"},
      {"XXnodXe_db.dbt", "node_db.dbt", "node_db.dbt-2"},
      {"XXtabXle", "table", "table-2"},
      // Names differing in letter case only would share a file on Windows.
      {"1:abc/def", "Abc-def.txt", "Abc-def.txt"},
      {"2:abc/def", "abc-DEF.txt", "abc-DEF-2.txt"},
  };
  ReceiptNames taken;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.node);
    EXPECT_EQ(step.expected, unique_receipt_name(&taken, step.node, step.name));
  }
}

struct Step {
  std::string node;
  std::string name;  // by rule
  std::string expected;
};

// Runs of G, each from an empty set: the name each receipt gets.
TEST(UniqueReceiptNameTest, ClashRules) {
  const std::string long_name(100000, 'n');  // longer than a chunk
  const struct {
    const char* what;
    std::vector<Step> steps;
  } kRuns[] = {
      {"a chain of suffixes, and each node keeping its own",
       {{"1:a/1", "x.txt", "x.txt"},
        {"1:a/2", "x.txt", "x-2.txt"},
        {"1:a/3", "X.txt", "X-3.txt"},
        {"1:a/4", "x.TXT", "x.TXT-2"},
        {"1:a/3", "X.txt", "X-3.txt"},
        {"1:a/2", "x.txt", "x-2.txt"},
        {"1:a/1", "X.txt", "X.txt"}}},
      {"a name that is another node's suffixed name, taken first",
       {{"1:b/1", "x-2.txt", "x-2.txt"},
        {"1:b/2", "x.txt", "x.txt"},
        {"1:b/3", "x.txt", "x-3.txt"},
        {"1:b/4", "X-2.TXT", "X-2.TXT-2"}}},
      {"a name that is another node's suffixed name, taken later",
       {{"1:c/1", "x.txt", "x.txt"},
        {"1:c/2", "x.txt", "x-2.txt"},
        {"1:c/3", "x-2.txt", "x-2-2.txt"},
        {"1:c/4", "x-2-2.txt", "x-2-2-2.txt"}}},
      {"node numbers differing in letter case are two nodes",
       {{"1:abc/DEF", "abc-DEF.txt", "abc-DEF.txt"},
        {"1:abc/def", "abc-def.txt", "abc-def-2.txt"}}},
      {"only ASCII letters fold",
       {{"1:d/1", "\xc3\x84.txt", "\xc3\x84.txt"},
        {"1:d/2", "\xc3\xa4.txt", "\xc3\xa4.txt"},
        {"1:d/3", "[.txt", "[.txt"},
        {"1:d/4", "{.txt", "{.txt"}}},
      {"every program file, in any letter case",
       {{"1:e/1", "Bill1.TXT", "Bill1.TXT-2"},
        {"1:e/2", "TABLE", "TABLE-2"},
        {"1:e/3", "Node_DB.dbt", "Node_DB.dbt-2"},
        {"1:e/4", "node_db.BAK", "node_db.BAK-2"},
        {"1:e/5", "NODE_DB.NEW", "NODE_DB.NEW-2"},
        {"1:e/6", "node_db.bak.TMP", "node_db.bak.TMP-2"},
        {"1:e/7", "bill1.txt.txt", "bill1.txt.txt"}}},
      {"bytes that no name by rule holds",
       {{"", "", ""},
        {"1:f/1", "", "-2"},
        {std::string("1:f\0/2", 6), std::string("f\0.txt", 6),
         std::string("f\0.txt", 6)},
        {"1:f/2", std::string("F\0.txt", 6), std::string("F\0-2.txt", 8)}}},
      {"names longer than a chunk, among short ones",
       {{"1:g/1", "g.txt", "g.txt"},
        {"1:g/2", long_name + ".txt", long_name + ".txt"},
        {"1:g/3", "g.txt", "g-2.txt"},
        {"1:g/4", long_name + ".txt", long_name + "-2.txt"},
        {"1:g/2", long_name + ".txt", long_name + ".txt"},
        {"1:g/1", "g.txt", "g.txt"}}},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    ReceiptNames taken;
    for (const Step& step : run.steps) {
      SCOPED_TRACE("node \"" + step.node + "\" name \"" +
                   step.name.substr(0, 20) + "\"");
      EXPECT_EQ(step.expected,
                unique_receipt_name(&taken, step.node, step.name));
    }
  }
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// A name from a small alphabet, in mixed case, so that names clash often;
// now and then one longer than a chunk, so that entries cross chunk ends.
std::string random_name(std::mt19937& random) {
  static const char kLetters[] = "aAbB0-.";
  std::string name;
  if (random() % 500 == 0) name.assign(70000, kLetters[random() % 2]);
  for (size_t size = random() % 8; size > 0; --size) {
    name += kLetters[random() % 7];
  }
  return name;
}

// Many names, through many resizes of the table: every answer is that of a
// plain map of the names in lower case, and after the run every name still
// belongs to its node.
TEST(ReceiptNamesTest, AgreesWithAMapThroughManyResizes) {
  for (size_t expected : {size_t{0}, size_t{3000}}) {
    SCOPED_TRACE("room for " + std::to_string(expected));
    std::mt19937 random(12);
    ReceiptNames names(expected);
    std::map<std::string, std::string> owners;
    for (int i = 0; i < 20000; ++i) {
      std::string name = random_name(random);
      std::string node = std::to_string(random() % 5000);
      auto [owner, added] = owners.emplace(lower_case(name), node);
      ASSERT_EQ(names.claim(name, node), added || owner->second == node)
          << "claim " << i << " of \"" << name.substr(0, 20) << "\"";
      ASSERT_EQ(names.size(), owners.size());
    }
    ASSERT_GT(owners.size(), 5000u);  // the table has grown many times
    for (const auto& [name, node] : owners) {
      EXPECT_TRUE(names.claim(name, node)) << name.substr(0, 20);
      EXPECT_FALSE(names.claim(name, node + "x")) << name.substr(0, 20);
    }
    EXPECT_EQ(names.size(), owners.size());
  }
}

TEST(ReceiptFileNameTest, FollowsTheNodeNumber) {
  static const struct {
    std::string node;
    const char* expected;
  } kCases[] = {
      // A one-digit zone and a three-digit net: net and node run together.
      {"1:249/108", "249108.txt"},
      {"1:249/108.7", "249108.7.txt"},
      {"9:000/0", "0000.txt"},
      // Any other address: net, "-", node, so that no two share a name.
      {"2:2432/1", "2432-1.txt"},
      {"2:2433/1", "2433-1.txt"},
      {"2:50/10", "50-10.txt"},
      {"2:2/2", "2-2.txt"},
      {"2:2/20", "2-20.txt"},
      {"21:1/100", "1-100.txt"},
      {"2:5020/1234.5", "5020-1234.5.txt"},
      {"1:0249/108", "0249-108.txt"},
      // Any other text: positions 0, 1 and 5 left out.
      {"2:5020\\1234", "502_1234.txt"},
      {"1:249\\108", "249108.txt"},  // the "\" at position 5 is dropped
      {"1:2/3/4/5", "2_34_5.txt"},
      {"1:249/108.", "249108..txt"},
      {"1:249/108.7.1", "249108.7.1.txt"},
      {"1:249/108.5@fidonet", "249108.5@fidonet.txt"},
      {" 1:249/108", "_24_108.txt"},
      {"1:249/", "249.txt"},
      {":249/108", "49_08.txt"},
      {"\xef\xbc\x91:249/108", "\x91_29_108.txt"},  // a fullwidth digit
      {"XXbilXl1", "bill1.txt"},
      {"../../etc/passwd", "_..etc_passwd.txt"},
      {"..", ".txt"},
      {std::string("1:249/1\0z", 9), "2491_z.txt"},
      {std::string("\0\0\0\0\0\0", 6), "___.txt"},
      // Short node numbers: the missing positions are simply not there.
      {"", ".txt"},
      {"1", ".txt"},
      {"12", ".txt"},
      {"123", "3.txt"},
      {"12345", "345.txt"},
      {"123456", "345.txt"},
      {"1234567", "3457.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("node \"" + c.node + "\"");
    std::string name = receipt_file_name(c.node);
    EXPECT_EQ(std::string(c.expected), name);
    // The name never leaves the working directory.
    EXPECT_EQ(std::string::npos, name.find('/'));
  }
}

// Names that Windows cannot hold are adjusted on every platform alike.
TEST(ReceiptFileNameTest, NamesEveryPlatformCanHold) {
  static const struct {
    const char* node;
    const char* expected;
  } kCases[] = {
      {"1:249/108", "249108.txt"},
      {"1:2:3/4", "2_34.txt"},
      {"XXCONX", "CON_.txt"},
      {"XXlpt/1", "lpt1_.txt"},
      {"1:a<b>c|d?e*f\"g",
       "a_bc_d_e_f_g.txt"},  // the ">" at position 5 is dropped
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.expected, receipt_file_name(c.node));
  }
}

TEST(PortableFileNameTest, AdjustsWhatWindowsCannotHold) {
  static const struct {
    std::string name;
    const char* expected;
  } kCases[] = {
      {"249108.txt", "249108.txt"},
      {"a<b>c:d\"e|f?g*h/i\\j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
      {"tab\there\x1f\x01.txt", "tab_here__.txt"},
      {std::string("nul\0.txt", 8), "nul_.txt"},
      // Not forbidden: DEL, bytes above 127, dots and spaces inside.
      {"\x7f\xC3\xB6 a.b .txt", "\x7f\xC3\xB6 a.b .txt"},
      // Device names, in any case, before the first dot, also without one
      // and with spaces after them.
      {"CON.txt", "CON_.txt"},
      {"con.txt", "con_.txt"},
      {"Nul.tar.txt", "Nul_.tar.txt"},
      {"aux", "aux_"},
      {"PRN  .txt", "PRN  _.txt"},
      {"COM0.txt", "COM0_.txt"},
      {"com1.txt", "com1_.txt"},
      {"LPT9.txt", "LPT9_.txt"},
      {"COM\xC2\xB9.txt", "COM\xC2\xB9_.txt"},
      {"lpt\xC2\xB3.txt", "lpt\xC2\xB3_.txt"},
      // Names that only look like devices.
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10.txt", "COM10.txt"},
      {"COM.txt", "COM.txt"},
      {"LPT\xC2\xB4.txt", "LPT\xC2\xB4.txt"},
      {"xNUL.txt", "xNUL.txt"},
      {".CON.txt", ".CON.txt"},
      {" CON.txt", " CON.txt"},
      // Dots and spaces at the end.
      {"name.", "name_"},
      {"name. .", "name___"},
      {"..", "__"},
      {"CON.", "CON_"},
      {"CON ", "CON_"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    std::string name = portable_file_name(c.name);
    EXPECT_EQ(c.expected, name);
    // Adjusting once is enough.
    EXPECT_EQ(name, portable_file_name(name));
  }
}

}  // namespace
