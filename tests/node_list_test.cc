// The program on the nodes of a real FidoNet nodelist (bench/nodes.tsv,
// 2,687 addresses of 2014): one-, two-, three- and four-digit nets, points
// and zones above 9, as a hub coordinator bills them.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "screens.h"

namespace {

struct Node {
  std::string address, bbs_name, city, country;
};

std::vector<Node> read_node_list() {
  std::ifstream in(VEXLOR_NODE_LIST);
  std::vector<Node> nodes;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Node node;
    std::getline(fields, node.address, '\t');
    std::getline(fields, node.bbs_name, '\t');
    std::getline(fields, node.city, '\t');
    std::getline(fields, node.country, '\t');
    nodes.push_back(node);
  }
  return nodes;
}

// A record of |node| whose sysop name tells the nodes apart.
std::string stored(const Node& node, size_t index) {
  const std::string fields[] = {node.address,
                                node.bbs_name,
                                "Sysop " + std::to_string(index),
                                "",
                                "1 Main St",
                                node.city,
                                "ON",
                                "",
                                node.country,
                                "2026-01-15",
                                std::to_string(index % 40)};
  std::string text;
  for (const std::string& field : fields) text += field + "\r\n";
  return text;
}

// The table row of record |index|, under a node column 12 wide: the
// longest address of the list, 2:5020/1042.1 and the like, shows whole.
std::string row(const Node& node, size_t index) {
  char balance[32];
  // Paid for 2026-01, billed on 2026-03-05: two months' fees.
  snprintf(balance, sizeof balance, "%6.2f", (index % 40) - 10.0);
  std::string sysop = "Sysop " + std::to_string(index);
  return node.address + std::string(13 - node.address.size(), ' ') + "   " +
         sysop + std::string(20 - sysop.size(), ' ') + "   2026-01-15  $" +
         balance + "\n";
}

TEST(NodeListTest, EveryNodeGetsItsOwnReceiptAndRow) {
  const std::vector<Node> nodes = read_node_list();
  ASSERT_EQ(nodes.size(), 2687u) << "cannot read " << VEXLOR_NODE_LIST;
  TempDir dir;
  std::string database;
  for (size_t i = 0; i < nodes.size(); ++i) database += stored(nodes[i], i);
  write_file(dir.file("node_db.dbt"), database);
  write_file(dir.file("bill1.txt"),
             "%address\r\n%bbsname\r\n%sysopname\r\n%tableline\r\n");

  // Under wine each of the 2,687 receipts is flushed on its own, which
  // takes most of a minute when other tests run beside it: the limit is
  // there only to stop a program that hangs.
  PipeResult result =
      run_piped(dir.path(), "g\nt\nf\nq\n", std::chrono::minutes(4));
  ASSERT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with(result.status, 0));
  EXPECT_EQ(result.err, "");

  // T, F and every receipt: one node column, as wide as the longest
  // address.
  std::string table = table_header(12);
  for (size_t i = 0; i < nodes.size(); ++i) table += row(nodes[i], i);
  EXPECT_TRUE(result.out ==
              kStartup + menu() + menu() + table + menu() + menu())
      << "T does not show every address whole in one column";
  EXPECT_TRUE(read_file(dir.file("table")) == crlf(table))
      << "F does not write every address whole in one column";

  // Each receipt names its node; every node has exactly one.
  std::map<std::string, std::string> receipt_of;  // address -> file
  for (const std::string& name : list_dir(dir.path())) {
    if (name == "node_db.dbt" || name == "bill1.txt" || name == "table") {
      continue;
    }
    std::string text = read_file(dir.file(name)).value_or("");
    std::string address = text.substr(0, text.find("\r\n"));
    auto [it, added] = receipt_of.emplace(address, name);
    EXPECT_TRUE(added) << name << " and " << it->second << " both hold "
                       << address;
  }
  EXPECT_EQ(receipt_of.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    auto it = receipt_of.find(node.address);
    if (it == receipt_of.end()) {
      ADD_FAILURE() << "no receipt for " << node.address;
      continue;
    }
    EXPECT_EQ(read_file(dir.file(it->second)),
              node.address + "\r\n" + node.bbs_name + "\r\nSysop " +
                  std::to_string(i) + "\r\n" +
                  crlf(table_header(12) + row(node, i)))
        << it->second;
  }
  // Nets of other lengths than three digits get net, "-", node.
  for (auto [address, file] : std::map<std::string, std::string>{
           {"2:2432/1", "2432-1.txt"},
           {"2:2433/1", "2433-1.txt"},
           {"2:2437/1", "2437-1.txt"},
           {"2:2/2", "2-2.txt"},
           {"2:2/20", "2-20.txt"},
           {"2:50/1", "50-1.txt"},
           {"1:1/20", "1-20.txt"},
           {"2:201/148", "201148.txt"},
           {"1:261/38", "26138.txt"},
       }) {
    EXPECT_EQ(receipt_of[address], file) << address;
  }
}

}  // namespace
