// Menu command A: the dialogue that adds a node's record to the database.

#include "add_command.h"

#include <string>
#include <vector>

#include "database.h"
#include "errors.h"
#include "menu.h"

namespace {

// When the database has records of the node number |record| was given,
// says whose and asks whether to add one more. True to go on.
bool add_despite_namesakes(Console& console, const node_record& record) {
  std::vector<node_record> namesakes;
  if (!read_node_records(record.node_number, &namesakes)) return false;
  if (namesakes.empty()) return true;
  std::string text;
  for (const node_record& namesake : namesakes) {
    text += "Already in the database: " + console.shown(namesake.node_number) +
            ", sysop " + console.shown(namesake.sysop_name) + ", BBS " +
            console.shown(namesake.bbs_name) + "\n";
  }
  print(console, text);
  bool yes = false;
  if (!ask_yes(console,
               namesakes.size() == 1
                   ? "Add a second record for this node? (y/N) "
                   : "Add another record for this node? (y/N) ",
               &yes)) {
    return false;
  }
  if (!yes) print(console, "Nothing was added.\n");
  return yes;
}

}  // namespace

void add_user(Console& console, const NodeLookup& look_up, const Books* books) {
  // Only a person is spared the questions: a script's answers would be
  // read as menu commands instead.
  if (console.editing() && !can_change_database(false)) return;
  node_record record;
  print(console, kAddHeading);
  if (!ask_field(console, kFieldPrompts[0], &record.node_number, {})) return;
  if (console.editing() && !add_despite_namesakes(console, record)) return;
  if (!ask_after_node_number(console, &record, look_up)) return;
  constexpr char kNotAdded[] = "the record was not added";
  change_and_book(books, format_date(time(nullptr)), kNotAdded,
                  [&](std::vector<RecordChange>* changes) {
                    if (int err = write_record(kDatabaseFile, record);
                        err != 0) {
                      report_error(kDatabaseFile, err, kNotAdded);
                      return false;
                    }
                    changes->emplace_back(nullptr, &record);
                    return true;
                  });
}
