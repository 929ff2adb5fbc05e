// The coordinator's settings: the optional file vexlor.ini in the working
// directory, an INI file (see ini_text.h). Without it the program does
// what it always did.
//
//   [netmail]
//   directory = /var/spool/fido/netmail
//   address = 2:5020/1042
//   name = Vexlor Billing
//   subject = Receipt as of %date
//   attributes = crash killsent
//
//   [nodelist]
//   file = /var/spool/fido/nodelist/NODELIST
//
//   [journal]
//   directory = /var/lib/vexlor
//
// [journal] turns on the books, journals of the payments booked and the
// fees due that hledger and ledger read; its one key, optional, is the
// directory they are kept in, by default the database's.
#ifndef VEXLOR_SETTINGS_H_
#define VEXLOR_SETTINGS_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "fido_address.h"

// Where and how G posts receipts as netmail.
struct NetmailSettings {
  std::string directory;  // the *.msg netmail area
  FidoAddress address;    // the coordinator's own
  std::string name;       // the sender
  std::string subject = "Receipt as of %date";
  uint16_t attributes = 0;  // Crash, Hold, KillSent; beyond Private, Local
};

// Where the books are kept.
struct JournalSettings {
  std::string directory;  // empty: the database's directory
};

struct Settings {
  std::optional<NetmailSettings> netmail;  // set when [netmail] is
  // [nodelist] file: a nodelist, or a name without extension for the
  // newest NODELIST.ddd beside it. Empty when not set.
  std::string nodelist_file;
  std::optional<JournalSettings> journal;  // set when [journal] is
  // Set only when the file was refused, to the place and the reason told
  // ("vexlor.ini:3: unknown key ..."); nothing else is set then.
  std::string refused;
};

// Message attributes a settings file may ask for.
inline constexpr uint16_t kAttributeCrash = 0x0002;
inline constexpr uint16_t kAttributeKillSent = 0x0080;
inline constexpr uint16_t kAttributeHold = 0x0200;

// The largest settings file read: a bigger one is no settings file.
inline constexpr size_t kMaxSettingsSize = 1 << 20;

// Reads the settings file |path| into |*settings|. A missing file is no
// settings. Returns false after reporting, in one line with the file, the
// line and the reason, the first thing wrong: a file that cannot be read
// or is larger than kMaxSettingsSize (EFBIG), a line that is no
// "[section]" or "key = value" or holds a NUL byte, an unknown section or
// key, a value that is not one, a key set twice or a section without a key
// it needs. |*settings| then holds no settings, only |refused|.
bool read_settings(const char* path, Settings* settings);

#endif  // VEXLOR_SETTINGS_H_
