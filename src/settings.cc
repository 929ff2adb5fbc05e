// The coordinator's settings: the optional vexlor.ini.

#include "settings.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "errors.h"
#include "ini_text.h"
#include "platform.h"
#include "text_file.h"

namespace {

// Sets one key from its value. False, with |*reason|, for a value that is
// not one.
using Setter = bool (*)(Settings* settings, std::string_view value,
                        std::string* reason);

struct Key {
  const char* section;
  const char* name;
  bool required;  // when the section is there at all
  Setter set;
};

// The section's settings, made when its first key is read.
NetmailSettings& netmail(Settings* settings) {
  if (!settings->netmail) settings->netmail.emplace();
  return *settings->netmail;
}

bool not_empty(std::string_view value, std::string* reason) {
  if (value.empty()) *reason = "the value is empty";
  return !value.empty();
}

bool set_netmail_directory(Settings* settings, std::string_view value,
                           std::string* reason) {
  if (!not_empty(value, reason)) return false;
  netmail(settings).directory = value;
  return true;
}

bool set_netmail_address(Settings* settings, std::string_view value,
                         std::string* reason) {
  if (!parse_fido_address(value, &netmail(settings).address)) {
    *reason = "\"" + quoted_name(value) +
              "\" is not a FidoNet address (Z:N/F or Z:N/F.P)";
    return false;
  }
  return true;
}

bool set_netmail_name(Settings* settings, std::string_view value,
                      std::string* reason) {
  if (!not_empty(value, reason)) return false;
  netmail(settings).name = value;
  return true;
}

bool set_netmail_subject(Settings* settings, std::string_view value,
                         std::string* reason) {
  if (!not_empty(value, reason)) return false;
  netmail(settings).subject = value;
  return true;
}

// The bit of the attribute |word|; 0 for none.
uint16_t attribute_bit(std::string_view word) {
  if (word == "crash") return kAttributeCrash;
  if (word == "hold") return kAttributeHold;
  if (word == "killsent") return kAttributeKillSent;
  return 0;
}

// Words separated by commas or white space.
bool set_netmail_attributes(Settings* settings, std::string_view value,
                            std::string* reason) {
  constexpr std::string_view kSeparators = ", \t";
  uint16_t bits = 0;
  while (!value.empty()) {
    size_t end = std::min(value.find_first_of(kSeparators), value.size());
    std::string_view word = value.substr(0, end);
    value.remove_prefix(end);
    value.remove_prefix(
        std::min(value.find_first_not_of(kSeparators), value.size()));
    if (word.empty()) continue;
    uint16_t bit = attribute_bit(word);
    if (bit == 0) {
      *reason = "unknown attribute \"" + quoted_name(word) +
                "\" (crash, hold or killsent)";
      return false;
    }
    bits |= bit;
  }
  netmail(settings).attributes = bits;
  return true;
}

bool set_nodelist_file(Settings* settings, std::string_view value,
                       std::string* reason) {
  if (!not_empty(value, reason)) return false;
  settings->nodelist_file = value;
  return true;
}

// The section's settings, made by the section alone.
JournalSettings& journal(Settings* settings) {
  if (!settings->journal) settings->journal.emplace();
  return *settings->journal;
}

bool set_journal_directory(Settings* settings, std::string_view value,
                           std::string* reason) {
  if (!not_empty(value, reason)) return false;
  journal(settings).directory = value;
  return true;
}

// Every key of every section. A new setting is a row here and a field of
// Settings.
constexpr Key kKeys[] = {
    {"netmail", "directory", true, set_netmail_directory},
    {"netmail", "address", true, set_netmail_address},
    {"netmail", "name", true, set_netmail_name},
    {"netmail", "subject", false, set_netmail_subject},
    {"netmail", "attributes", false, set_netmail_attributes},
    {"nodelist", "file", true, set_nodelist_file},
    {"journal", "directory", false, set_journal_directory},
};

// What one reading of the file has found so far.
struct Reading {
  Settings settings;
  std::vector<const Key*> given;
};

bool has_section(std::string_view section) {
  return std::ranges::any_of(
      kKeys, [&](const Key& key) { return key.section == section; });
}

std::string why_unknown(std::string_view section, std::string_view name) {
  if (section.empty()) return "\"" + quoted_name(name) + "\" is in no section";
  if (!has_section(section)) {
    return "unknown section [" + quoted_name(section) + "]";
  }
  return "unknown key \"" + quoted_name(name) + "\" in [" +
         quoted_name(section) + "]";
}

// Takes one section or key |line| into |*reading|. False, with |*reason|,
// for a mistake.
bool take_line(const IniLine& line, Reading* reading, std::string* reason) {
  if (line.kind == IniLine::Kind::kWrong) {
    *reason = line.reason;
    return false;
  }
  if (line.kind == IniLine::Kind::kSection) {
    if (!has_section(line.section)) {
      *reason = "unknown section [" + quoted_name(line.section) + "]";
      return false;
    }
    if (line.section == "journal") journal(&reading->settings);
    return true;
  }
  const Key* key = std::ranges::find_if(kKeys, [&](const Key& k) {
    return k.section == line.section && k.name == line.key;
  });
  if (key == std::end(kKeys)) {
    *reason = why_unknown(line.section, line.key);
    return false;
  }
  if (std::ranges::find(reading->given, key) != reading->given.end()) {
    *reason = line.key + " is set twice in [" + line.section + "]";
    return false;
  }
  if (!key->set(&reading->settings, line.value, reason)) return false;
  reading->given.push_back(key);
  return true;
}

// A section without a key it needs, in the order of kKeys.
const Key* missing_key(const Reading& reading) {
  for (const Key& key : kKeys) {
    if (!key.required) continue;
    bool section_given = std::ranges::any_of(reading.given, [&](const Key* k) {
      return strcmp(k->section, key.section) == 0;
    });
    if (section_given &&
        std::ranges::find(reading.given, &key) == reading.given.end()) {
      return &key;
    }
  }
  return nullptr;
}

// Reads the whole of the plain file |path|, up to kMaxSettingsSize bytes,
// into |*text|. Returns 0, or the failure of the call that failed: EFBIG
// for a larger file.
int read_text(const char* path, std::string* text) {
  int fd;
  if (int err = open_regular_file(path, kOpenRead, &fd); err != 0) return err;
  int err = 0;
  char buffer[1 << 14];
  for (;;) {
    size_t got = 0;
    err = read_file(fd, buffer, sizeof buffer, &got);
    if (err != 0 || got == 0) break;
    if (text->size() + got > kMaxSettingsSize) {
      err = EFBIG;
      break;
    }
    text->append(buffer, got);
  }
  close_file(fd);
  return err;
}

// Reports that the file is refused, at |place|, for |reason|.
bool refuse(std::string_view place, std::string_view reason,
            Settings* settings) {
  report_failure(place, reason);
  *settings = {};
  settings->refused = quoted_name(place) + ": " + std::string(reason);
  return false;
}

}  // namespace

bool read_settings(const char* path, Settings* settings) {
  std::string text;
  if (int err = read_text(path, &text); err != 0) {
    if (err == ENOENT) return true;
    return refuse(path, error_text(err), settings);
  }
  Reading reading;
  for (const IniLine& line : read_ini_text(text)) {
    if (std::string reason; !take_line(line, &reading, &reason)) {
      return refuse(std::string(path) + ":" + std::to_string(line.number),
                    reason, settings);
    }
  }
  if (const Key* key = missing_key(reading)) {
    return refuse(path,
                  std::string("[") + key->section + "] has no " + key->name,
                  settings);
  }
  *settings = std::move(reading.settings);
  return true;
}
