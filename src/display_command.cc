// Menu command D: the listing of every record, one screen each.

#include "display_command.h"

#include <stdio.h>

#include <string>

#include "database.h"
#include "errors.h"

namespace {

void print_record(Console& console, const node_record& record) {
  static constexpr struct {
    const char* label;
    std::string node_record::*field;
  } kLines[] = {
      {"    Node #: ", &node_record::node_number},
      {"  BBS Name: ", &node_record::bbs_name},
      {"     Sysop: ", &node_record::sysop_name},
      {"   Phone #: ", &node_record::phone_number},
      {"   Address: ", &node_record::street},
      {"            ", &node_record::city},
      {"            ", &node_record::province},
      {"            ", &node_record::postal_code},
      {"            ", &node_record::country},
      {" Date paid: ", &node_record::date_paid},
  };
  std::string text;
  for (const auto& line : kLines) {
    text += line.label;
    text += console.shown(record.*line.field);
    text += '\n';
  }
  print(console, text);
}

// On a terminal, D shows a record a key. Whether the user wants the next:
// Q, Esc and the end of input end the listing. After the last record the
// menu's key wait follows as after any command.
bool show_next_record(Console& console) {
  print(console,
        "Please press a key for the next node, Q or Esc to stop ...\n");
  std::string key = console.take_key();
  return !key.empty() && key != "q" && key != "Q" && key != "\033";
}

}  // namespace

void display_all_users(Console& console) {
  int64_t size;
  FILE* db = open_database(&size);
  // The line as the program has always printed it, spelling and all:
  // scripts and users look for it.
  print(console, "Inside dispaly_all_users()\n");
  if (db == nullptr) return;
  LineReader in(db, size);
  node_record record;
  bool more = read_record(in, &record);
  while (more) {
    print_record(console, record);
    more = read_record(in, &record);
    if (!console.in_is_terminal()) {
      wait_for_key(console);
    } else if (more && !show_next_record(console)) {
      break;
    }
  }
  if (in.error() != 0) report_error(kDatabaseFile, in.error());
  fclose(db);
}
