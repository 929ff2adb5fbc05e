// Menu command R: the dialogue that removes a node's records.

#include "remove_command.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "billing.h"
#include "database.h"
#include "menu.h"
#include "progress.h"
#include "record_prompts.h"
#include "rewrite.h"

namespace {

constexpr char kUnchanged[] = "the database was left unchanged";

// Removes the records of |node|, which must be |expected| when given, and
// books what they paid.
void remove_records(Console& console, const std::string& node,
                    const std::vector<node_record>* expected,
                    const Books* books) {
  std::vector<node_record> removed;
  // Starts as kFailed, so if change_and_book never runs the callback, the no-such-node notice
  // below is not printed.
  NodeRewrite done = NodeRewrite::kFailed;
  change_and_book(books, format_date(time(nullptr)), kUnchanged,
                  [&](std::vector<RecordChange>* changes) {
                    // Every record of |node| is copied into |removed| before it is dropped. On a
                    // pipe |expected| is null; on a terminal it holds the records the user was
                    // shown.
                    done = rewrite_node(node, expected, [&](node_record* r) {
                      print(console, "Found Record and deleting ...\n");
                      removed.push_back(*r);
                      return RecordAction::kDrop;
                    });
                    // Any outcome but kDone makes the callback return false, and no changes are
                    // booked.
                    if (done != NodeRewrite::kDone) return false;
                    // Each removed record is booked as a change from that record to nothing.
                    std::transform(removed.begin(), removed.end(),
                                   std::back_inserter(*changes),
                                   [](const node_record& record) {
                                     return RecordChange(&record, nullptr);
                                   });
                    return true;
                  });
  // Only kNoSuchNode prints a notice here; kFailed prints nothing from this function.
  if (done == NodeRewrite::kNoSuchNode) print(console, kNoSuchNode);
}

// R on a terminal: lists the records of |node| and asks before removing
// them. Nothing is held while the user decides.
void remove_confirmed(Console& console, const std::string& node,
                      std::string_view current_date, const Books* books) {
  std::vector<node_record> records;
  // A failed read ends the command before anything is listed or asked.
  if (!read_node_records(node, &records)) return;
  if (records.empty()) {
    print(console, kNoSuchNode);
    return;
  }
  std::string text;
  for (const node_record& record : records) {
    text += record_line(console, record) + ", balance " +
            dollars(balance(record, current_date)) + "\n";
  }
  print(console, text);
  bool yes = false;
  // End of input at the question removes nothing and prints nothing more.
  if (!ask_yes(console,
               "Remove " + count_of(records.size(), "record", "records") +
                   "? (y/N) ",
               &yes)) {
    return;
  }
  if (!yes) {
    print(console, "Nothing was removed.\n");
    return;
  }
  // The listed records go along as what the node must still hold when the rewrite runs.
  remove_records(console, node, &records, books);
}

}  // namespace

void remove_user(Console& console, std::string_view current_date,
                 const Books* books) {
  // Checked before the node number is asked, so a terminal user is not led through a dialogue that
  // cannot write.
  if (!can_rewrite(console)) return;
  std::string node;
  if (!ask_node(console, "\nWhat node to delete? ", &node)) return;
  // A terminal lists the records and asks first. A pipe removes at once, with no expected records.
  if (console.editing()) {
    remove_confirmed(console, node, current_date, books);
    return;
  }
  remove_records(console, node, nullptr, books);
}
