// The coordinator's settings: the optional file vexlor.ini in the working
// directory, an INI file read with inih. Without it the program does what
// it always did.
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
#ifndef VEXLOR_SETTINGS_H_
#define VEXLOR_SETTINGS_H_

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

struct Settings {
  std::optional<NetmailSettings> netmail;  // set when [netmail] is
  // [nodelist] file: a nodelist, or a name without extension for the
  // newest NODELIST.ddd beside it. Empty when not set.
  std::string nodelist_file;
};

// Message attributes a settings file may ask for.
inline constexpr uint16_t kAttributeCrash = 0x0002;
inline constexpr uint16_t kAttributeKillSent = 0x0080;
inline constexpr uint16_t kAttributeHold = 0x0200;

// Reads the settings file |path| into |*settings|. A missing file is no
// settings. Returns false after reporting, in one line with the file, the
// line and the reason, the first thing wrong: a file that cannot be read,
// a line that is no "[section]" or "key = value", an unknown section or
// key, a value that is not one, a key set twice or a section without a key
// it needs. |*settings| is then as before.
bool read_settings(const char* path, Settings* settings);

#endif  // VEXLOR_SETTINGS_H_
