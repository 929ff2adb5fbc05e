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

TEST(NodeListTest, EveryNodeGetsOneReceiptOfItsOwn) {
  const std::vector<Node> nodes = read_node_list();
  ASSERT_EQ(nodes.size(), 2687u) << "cannot read " << VEXLOR_NODE_LIST;
  TempDir dir;
  std::string database;
  for (size_t i = 0; i < nodes.size(); ++i) database += stored(nodes[i], i);
  write_file(dir.file("node_db.dbt"), database);
  write_file(dir.file("bill1.txt"), "%address\r\n%bbsname\r\n%sysopname\r\n");

  PipeResult result = run_piped(dir.path(), "g\nq\n");
  ASSERT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with_zero(result.status));
  EXPECT_EQ(result.err, "");

  // Each receipt names its node; every node has exactly one.
  std::map<std::string, std::string> receipt_of;  // address -> file
  for (const std::string& name : list_dir(dir.path())) {
    if (name == "node_db.dbt" || name == "bill1.txt") continue;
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
                  std::to_string(i) + "\r\n")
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
