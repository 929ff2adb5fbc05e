// Menu command D: the listing of every record, one screen each.
#ifndef VEXLOR_DISPLAY_COMMAND_H_
#define VEXLOR_DISPLAY_COMMAND_H_

#include "console.h"

// Menu command D: lists every record, waiting for a key after each.
void display_all_users(Console& console);

#endif  // VEXLOR_DISPLAY_COMMAND_H_
