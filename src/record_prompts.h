// What the commands' dialogues share: the prompts of a record's fields,
// asked one by one and checked where they are typed, the y/N question,
// and the lines R and M show of a record.
#ifndef VEXLOR_RECORD_PROMPTS_H_
#define VEXLOR_RECORD_PROMPTS_H_

#include <stddef.h>

#include <functional>
#include <string>
#include <string_view>

#include "console.h"
#include "database.h"

// The prompt of one field. An answer that fails |check|, when there is
// one, is asked for again after the line |again|.
struct FieldPrompt {
  const char* label;
  std::string node_record::*field;
  bool (*check)(std::string_view) = nullptr;
  const char* again = nullptr;
};

// The prompts of the fields, in file order.
extern const FieldPrompt kFieldPrompts[11];

// Prints the label of |prompt| and reads the answer into |*answer|, the
// line starting out holding |initial| on a terminal, until the answer
// passes the field's check. |initial| itself, the value a record holds,
// passes unchecked: a stored record is never checked. A node number typed
// loses the blanks around it. False when input ends first.
bool ask_field(Console& console, const FieldPrompt& prompt, std::string* answer,
               std::string_view initial);

// What is known elsewhere of the node |node_number| (the nodelist): sets
// the fields of |*known| it knows and |*line| to a line saying where they
// come from. False when nothing is known.
using NodeLookup = std::function<bool(std::string_view node_number,
                                      std::string* line, node_record* known)>;

// Asks for the fields of |record| from the one at |first| in file order up
// to the one before |end|, each line starting out holding that field of
// |*initial| when given. Returns false when console input ends before the
// last answer.
bool ask_fields(Console& console, node_record* record, size_t first, size_t end,
                const node_record* initial);

// The line that opens the dialogue of a record.
inline constexpr char kAddHeading[] = "Add a user to the database ...\n";

// The questions after the node number, in order. On a terminal the
// fields |look_up| knows of the node start filled in, after its line:
// filled-in prompts are for a person, and a pipe gets the same bytes with
// or without a nodelist.
bool ask_after_node_number(Console& console, node_record* record,
                           const NodeLookup& look_up);

// Asks for all eleven fields of |record|. On a terminal, once the node
// number is typed, the fields |look_up| knows of it start filled in, after
// its line. Returns false when console input ends before the last answer.
bool prompt_record(Console& console, node_record* record,
                   const NodeLookup& look_up = nullptr);

// A y/N question: prints |question| and reads the answer into |*yes|:
// true for "y" or "Y", false for any other. Returns false, when input ends
// or Ctrl-C gives the dialogue up.
bool ask_yes(Console& console, std::string_view question, bool* yes);

// The notice of R and M when no record has the node number typed.
inline constexpr char kNoSuchNode[] =
    "No record has that node number; nothing changed.\n";

// A record as R and M show it in one line: node, sysop and BBS.
std::string record_line(const Console& console, const node_record& record);

// Dollars as R and M show them: "$35.00".
std::string dollars(double value);

// Whether the dialogue may go on: on a terminal, that this copy can write
// the database and the files beside it, checked before the first question.
// Through a pipe the answers come all the same, so the checks stay where
// they were.
bool can_rewrite(const Console& console);

// The node number R or M is to work on, without the blanks around it.
// False when input ends first.
bool ask_node(Console& console, const char* question, std::string* node);

#endif  // VEXLOR_RECORD_PROMPTS_H_
