#include <stdio.h>
#include <string.h>

#include <string>

#include "console.h"
#include "manual.h"
#include "menu.h"
#include "platform.h"
#include "temp_files.h"

namespace {

constexpr char kUsage[] =
    "Usage: vexlor [--help | --version]\n"
    "Bills FidoNet nodes a monthly fee of 5 dollars from a one-letter menu.\n"
    "\n"
    "Files, all in the working directory:\n"
    "  node_db.dbt  the node database (node_db.bak: before the last R or M)\n"
    "  bill1.txt    the receipt template read by G\n"
    "  NNNNNN.txt   the receipts written by G\n"
    "  table        the balance table written by F\n"
    "  vexlor.ini   optional settings; with [netmail] G also posts netmail\n"
    "\n"
    "Menu keys: A add a node, C change the date, D display all nodes,\n"
    "G generate receipts, F write the table to a file, M modify a node,\n"
    "R remove a node, T show the table, Q quit.\n"
    "\n"
    "Date paid is the month billing starts from: book a later payment with M,\n"
    "keeping the date paid; the amount typed is added to what was paid.\n"
    "\n"
    "Exit status: 1 after an error, 2 for an unknown argument, else 0.\n";

// The usage, and where to read the manual of this very program: the
// installed page for an installed program, the checkout's for a build.
std::string usage() {
  std::string text = kUsage;
  std::string executable;
  std::string cwd;
  if (executable_path(&executable) != 0) return text;
  if (real_path(".", &cwd) != 0) cwd.clear();
  std::string hint = manual_hint(executable, cwd);
  if (!hint.empty()) text += "\nThe manual: " + hint + "\n";
  return text;
}

// Handles the command line: one of --help and --version, or nothing.
// Returns the exit status when the program is done with it, or -1 when the
// menu is to run.
int handle_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    bool known =
        strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "--version") == 0;
    if (!known || i > 1) {
      fprintf(stderr,
              "vexlor: unexpected argument '%s'\n"
              "Try 'vexlor --help' for more information.\n",
              argv[i]);
      return 2;
    }
  }
  if (argc < 2) return -1;
  if (strcmp(argv[1], "--help") == 0) {
    fputs(usage().c_str(), stdout);
  } else {
    puts("vexlor " VEXLOR_VERSION);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = handle_arguments(argc, argv); status >= 0) return status;
  // Output is flushed before every read of input, so a prompt is always on
  // the screen when the user answers; between reads it is buffered.
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // A receipt, table or rewrite in progress must not outlive a Ctrl-C.
  set_signal_cleanup(remove_temp_files);
  bool editing = terminal_open(kStandardInput);
  Console console(kStandardInput, stdout, editing);
  return main_menu(console);
}
