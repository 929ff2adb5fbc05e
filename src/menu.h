// Start-up and the command menu.
#ifndef VEXLOR_MENU_H_
#define VEXLOR_MENU_H_

#include <time.h>

#include <string>

#include "console.h"
#include "settings.h"

// The date the run bills as of: YYYY-MM-DD from the clock at start-up, or
// whatever word Change Date was given.
extern std::string current_date;

// The local date of |now| as YYYY-MM-DD.
std::string format_date(time_t now);

// Sets current_date from the clock and reports it.
void set_current_date(Console& console);

// Draws one menu screen after the key wait.
void show_menu(Console& console);

// Runs the program: banner, date, then commands until Q or the end of
// input, with the |settings| read at start-up. Returns the exit status: 1
// when an error was reported, including a failed write to |console|'s
// output, else 0.
int main_menu(Console& console, const Settings& settings);

#endif  // VEXLOR_MENU_H_
