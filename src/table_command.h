// Menu commands T and F as the menu runs them. On a terminal T shows the
// table a page at a time and ends it with the nodes' totals, and F says
// what it wrote; elsewhere both write the bytes they always have.
#ifndef VEXLOR_TABLE_COMMAND_H_
#define VEXLOR_TABLE_COMMAND_H_

#include <stddef.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "billing.h"
#include "console.h"

// Menu command T: the table on the screen.
void show_table(Console& console, std::string_view current_date);

// Menu command F: the table to the file "table".
void file_table(Console& console, std::string_view current_date);

// What the nodes of a table paid and owe: the line that ends T on a
// terminal.
class TableTotals {
 public:
  // Counts the row |row| in.
  void add(const RowFields& row, std::string_view current_date);

  // "3 nodes, $65.00 paid, $20.00 owed", with " in 4 records" after the
  // nodes when some node has several. A node paid ahead makes up for no
  // other node's debt.
  std::string line() const;

 private:
  std::unordered_set<std::string> nodes_;  // bare node numbers
  size_t records_ = 0;
  double paid_ = 0;
  double owed_ = 0;
};

#endif  // VEXLOR_TABLE_COMMAND_H_
