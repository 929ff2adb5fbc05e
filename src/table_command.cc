// Menu commands T and F as the menu runs them.

#include "table_command.h"

#include <stdint.h>

#include "database.h"
#include "files.h"
#include "numbers.h"
#include "platform.h"
#include "progress.h"
#include "record_prompts.h"
#include "table.h"
#include "utf8.h"

namespace {

constexpr char kNextPage[] =
    "Please press a key for the next page, Q or Esc to stop ...";

// Shows lines on a terminal a window at a time: when the next line would
// push the first of a page out of sight, it asks for a key first, as D
// does between nodes.
class Pager {
 public:
  explicit Pager(Console& console) : console_(console) { start_page(); }

  // Shows |line| (no line end in it); nothing once the user stopped.
  void show(std::string_view line) {
    if (stopped_) return;
    size_t rows = rows_of(line);
    if (rows > left_ && shown_ > 0 && !next_page()) {
      stopped_ = true;
      return;
    }
    put(line, rows);
  }

  // Shows |line|, the last, whether or not the user stopped.
  void show_last(std::string_view line) {
    size_t rows = rows_of(line);
    if (!stopped_ && rows > left_ && shown_ > 0) next_page();
    put(line, rows);
  }

 private:
  // The terminal rows |text| takes.
  size_t rows_of(std::string_view text) const {
    size_t width = utf8_width(text);
    if (columns_ == 0 || width == 0) return 1;
    return (width + columns_ - 1) / columns_;
  }

  void start_page() {
    int rows = terminal_rows();
    int columns = terminal_columns();
    columns_ = columns > 0 ? static_cast<size_t>(columns) : 0;
    shown_ = 0;
    if (rows <= 0) {
      left_ = SIZE_MAX;  // a window of unknown height has no pages
      return;
    }
    size_t window = static_cast<size_t>(rows);
    size_t prompt = rows_of(kNextPage);
    left_ = window > prompt ? window - prompt : 1;
  }

  // Asks for the next page. False when the user wants no more.
  bool next_page() {
    print(console_, kNextPage);
    std::string key = console_.take_key();
    // The prompt goes, so that the table reads on without a gap.
    console_.erase_line();
    start_page();
    return !key.empty() && key != "q" && key != "Q" && key != "\033";
  }

  void put(std::string_view line, size_t rows) {
    print(console_, std::string(line) + "\n");
    left_ = rows < left_ ? left_ - rows : 0;
    ++shown_;
  }

  Console& console_;
  size_t columns_ = 0;
  size_t left_ = 0;   // rows the page has room for
  size_t shown_ = 0;  // lines on this page
  bool stopped_ = false;
};

}  // namespace

void TableTotals::add(const RowFields& row, std::string_view current_date) {
  ++records_;
  nodes_.emplace(bare_node_number(row.node_number));
  paid_ += leading_decimal(row.amount_paid);
  double left = balance(row, current_date);
  if (left < 0) owed_ -= left;
}

std::string TableTotals::line() const {
  std::string text = count_of(nodes_.size(), "node", "nodes");
  if (records_ != nodes_.size()) {
    text += " in " + count_of(records_, "record", "records");
  }
  return text + ", " + dollars(paid_) + " paid, " + dollars(owed_) + " owed";
}

void show_table(Console& console, std::string_view current_date) {
  // Pages and totals are for a person at the screen; a pipe or a file
  // gets the table as it always has.
  if (!console.editing() || !console.out_is_terminal()) {
    print_table(console.out(), "\n", current_date, console.out_is_terminal());
    return;
  }
  Pager pager(console);
  TableTotals totals;
  bool read = for_each_table_line(
      current_date, true, [&](std::string_view line, const RowFields* row) {
        if (row != nullptr) totals.add(*row, current_date);
        pager.show(line);
      });
  // Totals of a table that could not be read whole would mislead.
  if (read) pager.show_last(totals.line());
}

void file_table(Console& console, std::string_view current_date) {
  size_t rows = 0;
  if (print_table_to_file(current_date, &rows) && console.editing()) {
    print(console, count_of(rows, "row", "rows") + " written to " +
                       std::string(kTableFile) + "\n");
  }
}
