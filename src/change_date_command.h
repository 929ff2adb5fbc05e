// Menu command C: the dialogue that changes the date the run bills as of.
#ifndef VEXLOR_CHANGE_DATE_COMMAND_H_
#define VEXLOR_CHANGE_DATE_COMMAND_H_

#include <string>

#include "console.h"

// Menu command C: replaces |current_date| by a date the user types. A word
// that is no date YYYY-MM-DD leaves it as it was, and so does an empty
// line on a terminal.
void change_date(Console& console, std::string* current_date);

#endif  // VEXLOR_CHANGE_DATE_COMMAND_H_
