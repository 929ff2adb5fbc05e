#include "settings.h"

#include <errno.h>
#include <ini.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "errors.h"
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

// Every key of every section. A new setting is a row here and a field of
// Settings.
constexpr Key kKeys[] = {
    {"netmail", "directory", true, set_netmail_directory},
    {"netmail", "address", true, set_netmail_address},
    {"netmail", "name", true, set_netmail_name},
    {"netmail", "subject", false, set_netmail_subject},
    {"netmail", "attributes", false, set_netmail_attributes},
    {"nodelist", "file", true, set_nodelist_file},
};

// What one reading of the file has found so far.
struct Reading {
  Settings settings;
  std::vector<const Key*> given;
  FILE* file = nullptr;
  int line = 0;           // the line the reader last read
  bool indented = false;  // that line starts with white space
  int long_line = 0;      // the first line too long for inih, if any
  int error_line = 0;     // where the first error the handler met is
  std::string reason;     // and what it is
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

// The inih handler: one key and its value. Returns 0 on an error, which
// inih counts against the line it has just read.
int handle_key(void* user, const char* section, const char* name,
               const char* value) {
  auto* reading = static_cast<Reading*>(user);
  std::string reason;
  const Key* key = std::ranges::find_if(kKeys, [&](const Key& k) {
    return strcmp(k.section, section) == 0 && strcmp(k.name, name) == 0;
  });
  if (key == std::end(kKeys)) {
    reason = why_unknown(section, name);
  } else if (std::ranges::find(reading->given, key) != reading->given.end()) {
    // inih reads an indented line as more of the key before it.
    reason = reading->indented
                 ? std::string(name) +
                       " takes one line: an indented line continues it"
                 : std::string(name) + " is set twice in [" + section + "]";
  } else if (key->set(&reading->settings, value, &reason)) {
    reading->given.push_back(key);
    return 1;
  }
  if (reading->error_line == 0) {
    reading->error_line = reading->line;
    reading->reason = reason;
  }
  return 0;
}

// The inih reader: fgets(), counting lines. A line longer than inih takes
// is cut, and the rest of it skipped here, so that inih counts lines as
// the file has them.
char* read_line(char* text, int size, void* user) {
  auto* reading = static_cast<Reading*>(user);
  if (fgets(text, size, reading->file) == nullptr) return nullptr;
  ++reading->line;
  reading->indented = text[0] == ' ' || text[0] == '\t';
  size_t length = strlen(text);
  if (length + 1 == static_cast<size_t>(size) && text[length - 1] != '\n') {
    int c;
    do {
      c = getc(reading->file);
    } while (c != EOF && c != '\n');
    if (c == '\n') text[length - 1] = '\n';
    // Only a comment may be long: it is not read.
    size_t start = strspn(text, " \t");
    bool comment = text[start] == ';' || text[start] == '#';
    if (!comment && reading->long_line == 0) {
      reading->long_line = reading->line;
    }
  }
  return text;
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

}  // namespace

bool read_settings(const char* path, Settings* settings) {
  Reading reading;
  if (int err = read_regular_file(path, &reading.file); err != 0) {
    if (err == ENOENT) return true;
    report_error(path, err);
    return false;
  }
  int error_line = ini_parse_stream(read_line, &reading, handle_key, &reading);
  int err = ferror(reading.file) ? errno : 0;
  fclose(reading.file);
  if (err != 0) {
    report_error(path, err);
    return false;
  }
  if (reading.long_line != 0 &&
      (error_line == 0 || reading.long_line <= error_line)) {
    report_failure(std::string(path) + ":" + std::to_string(reading.long_line),
                   "the line is too long");
    return false;
  }
  if (error_line != 0) {
    std::string place = std::string(path) + ":" + std::to_string(error_line);
    if (error_line == reading.error_line) {
      report_failure(place, reading.reason);
    } else {
      report_failure(place, "not a [section] or a key = value line");
    }
    return false;
  }
  if (const Key* key = missing_key(reading)) {
    report_failure(path,
                   std::string("[") + key->section + "] has no " + key->name);
    return false;
  }
  *settings = std::move(reading.settings);
  return true;
}
