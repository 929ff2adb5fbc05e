#include "remove_command.h"

#include <string>
#include <vector>

#include "billing.h"
#include "database.h"
#include "progress.h"
#include "record_prompts.h"
#include "rewrite.h"

namespace {

// R on a terminal: lists the records of |node| and asks before removing
// them. Nothing is held while the user decides.
void remove_confirmed(Console& console, const std::string& node,
                      std::string_view current_date) {
  std::vector<node_record> records;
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
  NodeRewrite done = rewrite_node(node, &records, [&](node_record*) {
    print(console, "Found Record and deleting ...\n");
    return RecordAction::kDrop;
  });
  if (done == NodeRewrite::kNoSuchNode) print(console, kNoSuchNode);
}

}  // namespace

void remove_user(Console& console, std::string_view current_date) {
  if (!can_rewrite(console)) return;
  std::string node;
  if (!ask_node(console, "\nWhat node to delete? ", &node)) return;
  if (console.editing()) {
    remove_confirmed(console, node, current_date);
    return;
  }
  NodeRewrite done = rewrite_node(node, nullptr, [&](node_record*) {
    print(console, "Found Record and deleting ...\n");
    return RecordAction::kDrop;
  });
  if (done == NodeRewrite::kNoSuchNode) print(console, kNoSuchNode);
}
