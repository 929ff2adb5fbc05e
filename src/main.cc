#include <stdio.h>
#include <unistd.h>

#include "console.h"
#include "menu.h"
#include "terminal.h"

int main() {
  // Output is flushed before every read of input, so a prompt is always on
  // the screen when the user answers; between reads it is buffered.
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  bool editing = terminal_open(STDIN_FILENO);
  Console console(STDIN_FILENO, stdout, editing);
  return main_menu(console);
}
