// What the program shows through a pipe, on a clock set to 5 March 2026:
// the texts that end-to-end tests expect again and again.
#ifndef VEXLOR_TESTS_SCREENS_H_
#define VEXLOR_TESTS_SCREENS_H_

#include <string>
#include <string_view>

inline const std::string kStartup =
    "\n*****************************************************************"
    "\n* Welcome to \"Vexlor\" -- Oram's el-cheapo Fido billing program. *"
    "\n*****************************************************************"
    "\n Current date is 2026-03-05\n\n"
    "\n\n\nPlease use the menu options.  Press \"Q\" to quit.\n\n";

inline const std::string kKeyWait = "Please press a key to continue ...\n";
inline const std::string kUnknown = "\nPlease press a key listed above.\n";

// The entry dialogue's prompts, all answered.
inline const std::string kPrompts =
    "Add a user to the database ...\n"
    "  Fido node #:      BBS name: Name of sysop:       Phone #: "
    "       Street:          City:      Province:   Postal Code: "
    "      Country:     Date paid:   Amount Paid: ";

inline const std::string kTableHeader =
    "Node #        Sysop Name             Date Paid     Bal. \n"
    "-------------------------------------------------------------------------"
    "------\n";

// |text| with every "\n" written as "\r\n", as files are.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The header over a node column |width| columns wide: the longest node
// number's, when that is more than ten.
inline std::string table_header(size_t width) {
  return std::string(kTableHeader).insert(11, width - 10, ' ');
}

// One turn of the command cycle up to the command letter: the key wait,
// the screen clear and the menu box showing |date|.
inline std::string menu(std::string_view date = "2026-03-05") {
  return kKeyWait + "\033[2J" +
         "\n +--[MENU]----------------+"
         "\n | Date: " +
         std::string(date) +
         "       |"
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
         "\n +--[Command (ACDTQ)]-----+: ";
}

#endif  // VEXLOR_TESTS_SCREENS_H_
