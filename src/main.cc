// The program's start: the command-line options, then the menu.

#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books_command.h"
#include "console.h"
#include "errors.h"
#include "files.h"
#include "manual.h"
#include "menu.h"
#include "platform.h"
#include "roster.h"
#include "settings.h"
#include "temp_files.h"

namespace {

constexpr char kUsage[] =
    "Usage: vexlor [--help | --version | --import PATTERN | --check]\n"
    "       vexlor --pay NODE AMOUNT [NOTE] | --history NODE\n"
    "       vexlor --received [YYYY-MM] | --arrears [MONTHS]\n"
    "Bills FidoNet nodes a monthly fee of 5 dollars from a one-letter menu.\n"
    "\n"
    "Files, all in the working directory:\n"
    "  node_db.dbt  the node database (node_db.bak: before the last R or M)\n"
    "  bill1.txt    the receipt template read by G\n"
    "  NNNNNN.txt   the receipts written by G\n"
    "  table        the balance table written by F\n"
    "  vexlor.ini   optional settings; with [netmail] G also posts netmail,\n"
    "               with [journal] the program keeps books for hledger\n"
    "               and ledger (payments.journal, fees.journal,\n"
    "               billing.journal)\n"
    "\n"
    "Menu keys: A add a node, C change the date, D display all nodes,\n"
    "G generate receipts, F write the table to a file, M modify a node,\n"
    "R remove a node, T show the table, Q quit.\n"
    "\n"
    "Date paid is the month billing starts from: book a later payment with M,\n"
    "keeping the date paid; the amount typed is added to what was paid.\n"
    "\n"
    "With a nodelist set in vexlor.ini ([nodelist] file = ...):\n"
    "  --import PATTERN  bill every listed node of a zone Z, a net Z:N or\n"
    "                    a node Z:N/F that the database does not bill yet\n"
    "  --check           list billed nodes gone, down or on hold, and\n"
    "                    unbilled nodes of billed nets\n"
    "\n"
    "  --pay NODE AMOUNT [NOTE]  book a payment to the node's one record,\n"
    "                            as M adds it, and show the new balance\n"
    "  --arrears [MONTHS]        list the nodes owing MONTHS fees or more\n"
    "                            (3 by default)\n"
    "With the books kept ([journal] in vexlor.ini):\n"
    "  --history NODE            list the node's transactions\n"
    "  --received [YYYY-MM]      list the money booked in a month\n"
    "\n"
    "Exit status: 1 after an error, 2 for an unknown argument, else 0;\n"
    "--check: 0 no difference, 1 differences, 2 trouble;\n"
    "--import: 0 done, 1 done but its report not written, 2 trouble;\n"
    "--history, --received, --arrears: 0 or 2; --pay: 0 booked, 1 booked\n"
    "but not in the books, 2 nothing booked.\n";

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

int unexpected_argument(const char* argument) {
  fprintf(stderr,
          "vexlor: unexpected argument '%s'\n"
          "Try 'vexlor --help' for more information.\n",
          argument);
  return 2;
}

// Sets |*file| to the nodelist of vexlor.ini. False after saying in one
// line why there is none.
bool configured_nodelist(std::string* file) {
  Settings settings;
  if (!read_settings(kSettingsFile, &settings)) return false;
  if (settings.nodelist_file.empty()) {
    fprintf(stderr, "vexlor: no nodelist set ([nodelist] file in %s)\n",
            kSettingsFile);
    return false;
  }
  *file = settings.nodelist_file;
  return true;
}

int import_command(const char* pattern_text) {
  NodePattern pattern;
  if (!parse_node_pattern(pattern_text, &pattern)) {
    fprintf(stderr,
            "vexlor: --import: '%s' is no zone, net or node (Z, Z:N or "
            "Z:N/F)\n",
            quoted_name(pattern_text).c_str());
    return 2;
  }
  std::string nodelist;
  if (!configured_nodelist(&nodelist)) return 2;
  Settings settings;
  read_settings(kSettingsFile, &settings);
  std::string today = format_date(time(nullptr));
  std::optional<Books> books = configured_books(settings);
  bool checked = start_books(books, today);
  int status = import_nodes(nodelist, pattern, today, stdout);
  // What was imported owes fees from next month on; nothing was paid.
  if (books) renew_fees_after_change(*books, today);
  return checked ? status : 2;
}

int check_command() {
  std::string nodelist;
  if (!configured_nodelist(&nodelist)) return 2;
  Settings settings;
  read_settings(kSettingsFile, &settings);
  bool checked =
      start_books(configured_books(settings), format_date(time(nullptr)));
  // A terminal is shown the control characters of names, never sent them.
  int status =
      check_roster(nodelist, stdout, is_terminal(stream_descriptor(stdout)));
  return checked ? status : 2;
}

// The answers of the books, with vexlor.ini read first. |args| are those
// after the option.
int books_answer(std::string_view option,
                 const std::vector<std::string_view>& args) {
  Settings settings;
  if (!read_settings(kSettingsFile, &settings)) return 2;
  auto arg = [&](size_t i) {
    return i < args.size() ? args[i] : std::string_view();
  };
  if (option == "--pay") {
    return pay_command(settings, arg(0), arg(1), arg(2), stdout);
  }
  if (option == "--history") return history_command(settings, arg(0), stdout);
  if (option == "--received") {
    return received_command(settings, arg(0), stdout);
  }
  return arrears_command(settings, arg(0), stdout);
}

// What an option takes after it: at least |least|, at most |most|
// arguments, and the words that say what.
struct OptionArguments {
  std::string_view option;
  int least;
  int most;
  const char* needs;
};

constexpr OptionArguments kOptions[] = {
    {"--help", 0, 0, ""},
    {"--version", 0, 0, ""},
    {"--check", 0, 0, ""},
    {"--import", 1, 1, "a zone, net or node (Z, Z:N or Z:N/F)"},
    {"--pay", 2, 3, "a node number and an amount"},
    {"--history", 1, 1, "a node number"},
    {"--received", 0, 1, ""},
    {"--arrears", 0, 1, ""},
};

// Handles the command line: --help, --version, --import PATTERN, --check,
// or nothing. Returns the exit status when the program is done with it, or
// -1 when the menu is to run.
int handle_arguments(int argc, char** argv) {
  if (argc < 2) return -1;
  std::string_view option = argv[1];
  const OptionArguments* known = std::find_if(
      std::begin(kOptions), std::end(kOptions),
      [&](const OptionArguments& o) { return o.option == option; });
  if (known == std::end(kOptions)) return unexpected_argument(argv[1]);
  int given = argc - 2;
  if (given > known->most) return unexpected_argument(argv[2 + known->most]);
  if (given < known->least) {
    fprintf(stderr,
            "vexlor: %s needs %s\n"
            "Try 'vexlor --help' for more information.\n",
            argv[1], known->needs);
    return 2;
  }
  if (option == "--help") {
    fputs(usage().c_str(), stdout);
  } else if (option == "--version") {
    puts("vexlor " VEXLOR_VERSION);
  } else if (option == "--import") {
    return import_command(argv[2]);
  } else if (option == "--check") {
    return check_command();
  } else {
    return books_answer(option,
                        std::vector<std::string_view>(argv + 2, argv + argc));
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
  // Read once, here: a mistake is told before the menu, not when G finds
  // it after a month of payments was booked.
  Settings settings;
  bool settings_read = read_settings(kSettingsFile, &settings);
  bool editing = terminal_open(kStandardInput);
  Console console(kStandardInput, stdout, editing);
  int status = main_menu(console, settings);
  return settings_read ? status : 1;
}
