#include "table_command.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The totals count nodes, blanks around their numbers aside, and owed is
// what the nodes behind in their fees owe; on 2026-03-05, a node paid from
// January owes $10.00 less what it paid.
TEST(TableTotalsTest, CountsNodesAndWhatTheyPaidAndOwe) {
  static const struct {
    const char* name;
    std::vector<RowFields> rows;
    const char* line;
  } kCases[] = {
      {"none", {}, "0 nodes, $0.00 paid, $0.00 owed"},
      {"one node behind",
       {{"1:1/1", "Ann", "2026-01-01", "5"}},
       "1 node, $5.00 paid, $5.00 owed"},
      {"one ahead makes up for nobody",
       {{"1:1/1", "Ann", "2026-01-01", "5"},
        {"1:1/2", "Bob", "2026-01-01", "30"}},
       "2 nodes, $35.00 paid, $5.00 owed"},
      {"a node in two records, blanks aside",
       {{"1:1/1", "Ann", "2026-01-01", "2.50"},
        {" 1:1/1\t", "Ann", "2026-03-01", "1"},
        {"1:1/2", "Bob", "2026-03-01", ""}},
       "2 nodes in 3 records, $3.50 paid, $7.50 owed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TableTotals totals;
    for (const RowFields& row : c.rows) totals.add(row, "2026-03-05");
    EXPECT_EQ(totals.line(), c.line);
  }
}

}  // namespace
