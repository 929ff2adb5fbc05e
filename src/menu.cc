// Start-up and the command menu.

#include "menu.h"

#include <errno.h>

#include <optional>

#include "add_command.h"
#include "billing.h"
#include "books_command.h"
#include "change_date_command.h"
#include "database.h"
#include "display_command.h"
#include "errors.h"
#include "generate_command.h"
#include "modify_command.h"
#include "platform.h"
#include "receipts.h"
#include "remove_command.h"
#include "rewrite.h"
#include "roster.h"
#include "settings.h"
#include "table_command.h"

std::string current_date;

std::string format_date(time_t now) {
  struct tm local;
  local_time(now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

void set_current_date(Console& console) {
  current_date = format_date(time(nullptr));
  print(console, "\n Current date is " + current_date + "\n\n");
}

void show_menu(Console& console) {
  wait_for_key(console);
  clear_screen(console);
  print(console, "\n +--[MENU]----------------+");
  print(console, "\n | Date: " + current_date + "       |");
  print(console,
        "\n +------------------------+"
        "\n | Add user.              |"
        "\n | Change Date.           |"
        "\n | Display all users.     |"
        "\n | Generate receipts.     |"
        "\n | File-table.            |"
        "\n | Modify record.         |"
        "\n | Remove user.           |"
        "\n | Table.                 |"
        "\n +------------------------+"
        "\n | Quit                   |"
        "\n +--[Command (ACDTQ)]-----+: ");
}

namespace {

// On a terminal, Add starts the prompts of a listed node with what the
// nodelist set in vexlor.ini knows of it.
NodeLookup nodelist_lookup(const Console& console, const Settings& settings) {
  if (!console.editing() || settings.nodelist_file.empty()) return nullptr;
  return [file = settings.nodelist_file](
             std::string_view node, std::string* line, node_record* known) {
    return look_up_node(file, node, line, known);
  };
}

// Runs the command for |letter|, with the |books| kept when given.
// Returns false for Quit.
bool run_command(Console& console, int letter, const Settings& settings,
                 const Books* books) {
  switch (letter) {
    case 'A':
    case 'a':
      add_user(console, nodelist_lookup(console, settings), books);
      break;
    case 'C':
    case 'c':
      change_date(console, &current_date);
      break;
    case 'D':
    case 'd':
      display_all_users(console);
      break;
    case 'G':
    case 'g':
      generate_receipts(current_date, settings, netmail_questions(console));
      break;
    case 'T':
    case 't':
      show_table(console, current_date);
      break;
    case 'R':
    case 'r':
      remove_user(console, current_date, books);
      break;
    case 'M':
    case 'm':
      modify_record(console, current_date, books);
      break;
    case 'F':
    case 'f':
      file_table(console, current_date);
      break;
    case 'Q':
    case 'q':
      return false;
    default:
      print(console, "\nPlease press a key listed above.\n");
  }
  return true;
}

// Reports, once, that writing to the screen failed. Console output is
// flushed before every read of input, and a successful read leaves errno
// alone, so right after a read errno still holds the failed write's reason.
void check_output(FILE* out, bool* reported) {
  if (*reported || !ferror(out)) return;
  *reported = true;
  report_error("standard output", errno != 0 ? errno : EIO);
}

}  // namespace

int main_menu(Console& console, const Settings& settings) {
  print(console,
        "\n*****************************************************************"
        "\n* Welcome to \"Vexlor\" -- Oram's el-cheapo Fido billing program. *"
        "\n*****************************************************************");
  int errors_before = reported_error_count();
  bool output_reported = false;
  set_current_date(console);
  // Every start with [journal] checks the books, before any command.
  std::optional<Books> books = configured_books(settings);
  start_books(books, current_date);
  print(console,
        "\n\n\nPlease use the menu options.  Press \"Q\" to quit.\n\n");
  for (;;) {
    show_menu(console);
    console.discard();
    int letter = console.get_command_char();
    console.discard();
    check_output(console.out(), &output_reported);
    // The end of input ends the run as Quit does: nothing else ever could.
    if (letter == EOF) {
      // The shell's prompt is not to follow the menu's on its row.
      console.end_line();
      break;
    }
    if (!run_command(console, letter, settings, books ? &*books : nullptr)) {
      break;
    }
  }
  errno = 0;
  fflush(console.out());
  check_output(console.out(), &output_reported);
  return reported_error_count() > errors_before ? 1 : 0;
}
