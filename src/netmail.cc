// Netmail: a stored message (*.msg) and its posting into a netmail directory.

#include "netmail.h"

#include <limits.h>

#include <algorithm>
#include <random>

#include "ascii.h"
#include "month_names.h"
#include "platform.h"
#include "temp_files.h"
#include "text_file.h"
#include "utf8.h"

namespace {

void put_word(std::string* header, size_t at, uint16_t value) {
  (*header)[at] = static_cast<char>(value & 0xff);
  (*header)[at + 1] = static_cast<char>(value >> 8);
}

uint16_t get_word(std::string_view header, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(header[at]) |
                               static_cast<unsigned char>(header[at + 1]) << 8);
}

void put_string(std::string* header, size_t at, std::string_view text) {
  header->replace(at, text.size(), text);
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The header's offsets.
constexpr size_t kFromName = 0;
constexpr size_t kToName = 36;
constexpr size_t kSubject = 72;
constexpr size_t kDate = 144;
constexpr size_t kDestNode = 166;
constexpr size_t kOrigNode = 168;
constexpr size_t kOrigNet = 172;
constexpr size_t kDestNet = 174;
constexpr size_t kDestZone = 176;
constexpr size_t kOrigZone = 178;
constexpr size_t kDestPoint = 180;
constexpr size_t kOrigPoint = 182;
constexpr size_t kReplyTo = 184;
constexpr size_t kAttribute = 186;

std::string header(const NetmailMessage& m) {
  std::string h(kHeaderBytes, '\0');
  put_string(&h, kFromName, cut_at_character(m.from_name, kNameBytes));
  put_string(&h, kToName, cut_at_character(m.to_name, kNameBytes));
  put_string(&h, kSubject, cut_at_character(m.subject, kSubjectBytes));
  put_string(&h, kDate, message_date(m.written));
  put_word(&h, kDestNode, m.to.node);
  put_word(&h, kOrigNode, m.from.node);
  put_word(&h, kOrigNet, m.from.net);
  put_word(&h, kDestNet, m.to.net);
  // Zones and points as Opus keeps them; tossers that ignore these words
  // read the kludges instead.
  put_word(&h, kDestZone, m.to.zone);
  put_word(&h, kOrigZone, m.from.zone);
  put_word(&h, kDestPoint, m.to.point);
  put_word(&h, kOrigPoint, m.from.point);
  put_word(&h, kAttribute, m.attributes);
  return h;
}

void append_kludge(std::string* out, std::string_view line) {
  out->push_back('\x01');
  out->append(line);
  out->push_back('\r');
}

// |text| with each CR LF or LF made a CR. A NUL would end the message
// early, and a 0x01 starts a kludge line that tossers act upon (a field
// from an imported nodelist could reroute the message): both are shown
// as ^@ and ^A instead.
void append_text(std::string* out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\0' || c == '\x01') {
      out->push_back('^');
      out->push_back(c == '\0' ? '@' : 'A');
      continue;
    }
    out->push_back(c == '\n' ? '\r' : c);
  }
}

std::string hex8(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xf];
  return text;
}

// The highest message number the poster goes on from, far above any real
// area's, with room for as many messages as 32 bits can number after it.
constexpr uint64_t kHighestNumber = 999'999'999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name a tosser scans as a message: decimal digits and ".msg", in any
// letter case, leading zeros and all ("2000.MSG", "0000099.msg"), as
// crashmail does. Sets |*number|, kHighestNumber + 1 for any above it.
bool message_number(std::string_view name, uint64_t* number) {
  static constexpr std::string_view kSuffix = ".msg";
  if (name.size() <= kSuffix.size() ||
      !equal_ignoring_case(name.substr(name.size() - kSuffix.size()),
                           kSuffix)) {
    return false;
  }
  name.remove_suffix(kSuffix.size());
  uint64_t n = 0;
  for (char c : name) {
    if (!is_digit(c)) return false;
    n = std::min(n * 10 + static_cast<uint64_t>(c - '0'), kHighestNumber + 1);
  }
  *number = n;
  return true;
}

// Parses the decimal number that starts |*text| and ends at |end|,
// moving |*text| past both. False without digits, or above INT_MAX.
bool take_number(std::string_view* text, char end, int* number) {
  size_t digits = 0;
  int64_t n = 0;
  while (digits < text->size() && is_digit((*text)[digits])) {
    n = n * 10 + ((*text)[digits++] - '0');
    if (n > INT_MAX) return false;
  }
  if (digits == 0 || digits == text->size() || (*text)[digits] != end) {
    return false;
  }
  text->remove_prefix(digits + 1);
  *number = static_cast<int>(n);
  return true;
}

}  // namespace

std::string message_date(time_t when) {
  struct tm t = {};
  local_time(when, &t);
  std::string_view month = kMonthNames[t.tm_mon % 12];
  char text[32];
  snprintf(text, sizeof text, "%02d %.3s %02d  %02d:%02d:%02d", t.tm_mday,
           month.data(), t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string message_id(const NetmailMessage& message) {
  return format_fido_address(message.from) + " " + hex8(message.serial);
}

std::string format_stored_message(const NetmailMessage& m) {
  std::string out = header(m);
  append_kludge(
      &out, "INTL " + format_fido_node(m.to) + " " + format_fido_node(m.from));
  if (m.to.point != 0)
    append_kludge(&out, "TOPT " + std::to_string(m.to.point));
  if (m.from.point != 0) {
    append_kludge(&out, "FMPT " + std::to_string(m.from.point));
  }
  append_kludge(&out, "MSGID: " + message_id(m));
  if (!is_ascii(m.text) || !is_ascii(m.to_name) || !is_ascii(m.from_name) ||
      !is_ascii(m.subject)) {
    append_kludge(&out, "CHRS: UTF-8 4");
  }
  append_text(&out, m.text);
  out.push_back('\0');
  return out;
}

uint32_t first_message_serial() {
  std::random_device random;
  return static_cast<uint32_t>(random());
}

bool is_poster_temp_name(std::string_view name, int* pid) {
  static constexpr std::string_view kPrefix = "vexlor.";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  int count;
  return take_number(&name, '.', pid) && take_number(&name, '.', &count) &&
         name == "tmp";
}

NetmailPoster::NetmailPoster(std::string directory)
    : directory_(std::move(directory)) {}

std::string NetmailPoster::beside(std::string_view name) const {
  return directory_ + "/" + std::string(name);
}

// The highwater mark: the reply-to word of 1.msg, where tossers keep the
// highest number they have scanned; 0 without one. A 1.msg that cannot be
// read fails: a message numbered below the mark would never be sent.
int NetmailPoster::highwater_mark(uint32_t* mark) const {
  *mark = 0;
  int fd;
  int err = open_regular_file(beside("1.msg").c_str(), kOpenRead, &fd);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  char bytes[kHeaderBytes];
  size_t got = 0;
  err = read_file_at(fd, bytes, sizeof bytes, 0, &got);
  close_file(fd);
  if (err == 0 && got == sizeof bytes) {
    *mark = get_word(std::string_view(bytes, got), kReplyTo);
  }
  return err;
}

// Removes the temporary names that runs cut short left: a power cut or a
// SIGKILL leaves a message half written, or whole but never given its
// number, or given it with the temporary name left as a second name of
// the message. None of them is ever sent. A name of a process that runs
// this program still may be its message at work, and stays; one of our
// own process ID is a leftover, as this run has written none yet.
void NetmailPoster::remove_leftovers(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    int pid;
    if (!is_poster_temp_name(name, &pid)) continue;
    if (pid != process_id()) {
      ProcessKind kind = process_kind(pid);
      if (kind == ProcessKind::kThisProgram || kind == ProcessKind::kUnknown) {
        continue;
      }
    }
    std::string path = beside(name);
    int err = remove_file(path.c_str());
    if (err != 0 && err != ENOENT && leftover_kept_.empty()) {
      leftover_kept_ = path;
      leftover_error_ = err;
    }
  }
}

int NetmailPoster::open(std::string* path) {
  *path = directory_;
  std::vector<std::string> names;
  if (int err = list_directory(directory_.c_str(), &names); err != 0) {
    return err;
  }
  uint64_t highest = 0;
  for (const std::string& name : names) {
    uint64_t n;
    if (!message_number(name, &n) || n <= highest) continue;
    highest = n;
    *path = beside(name);
  }
  if (highest > kHighestNumber) return EOVERFLOW;
  *path = beside("1.msg");
  uint32_t mark;
  if (int err = highwater_mark(&mark); err != 0) return err;
  remove_leftovers(names);
  next_ = std::max({highest + 1, uint64_t{mark} + 1, uint64_t{2}});
  *path = directory_;
  return 0;
}

int NetmailPoster::write_temp(std::string_view bytes, std::string* temp) {
  // Not *.msg, so that no tosser reads it before it is whole. The name is
  // listed for a signal's cleanup before it can exist. One of ours that a
  // run cut short left and open() could not remove is passed over, never
  // opened.
  int fd;
  int err;
  do {
    *temp = beside("vexlor." + std::to_string(process_id()) + "." +
                   std::to_string(temp_count_++) + ".tmp");
    track_temp_file(temp->c_str());
    err = open_file(temp->c_str(), kOpenWrite | kOpenCreate | kOpenExclusive,
                    0666, &fd);
    if (err != 0) untrack_temp_file(temp->c_str());
  } while (err == EEXIST);
  if (err != 0) return err;
  err = write_all(fd, bytes);
  if (err == 0) err = sync_file(fd);
  int close_err = close_file(fd);
  if (err == 0) err = close_err;
  if (err != 0) {
    remove_file(temp->c_str());
    untrack_temp_file(temp->c_str());
  }
  return err;
}

int NetmailPoster::post(std::string_view bytes, uint32_t* number,
                        std::string* path) {
  std::string temp;
  if (int err = write_temp(bytes, &temp); err != 0) {
    *path = temp;
    return err;
  }
  int err;
  for (;;) {
    // A tosser may have scanned further since: a number at or below its
    // mark would never be sent.
    uint32_t mark;
    if (err = highwater_mark(&mark); err != 0) {
      *path = beside("1.msg");
      break;
    }
    next_ = std::max(next_, uint64_t{mark} + 1);
    *path = beside(std::to_string(next_) + ".msg");
    if (next_ > UINT32_MAX) {
      err = EOVERFLOW;
      break;
    }
    err = rename_new(temp.c_str(), path->c_str());
    if (err != EEXIST) break;
    ++next_;
  }
  if (err != 0) {
    remove_file(temp.c_str());
    untrack_temp_file(temp.c_str());
    return err;
  }
  untrack_temp_file(temp.c_str());
  *number = static_cast<uint32_t>(next_++);
  return sync_directory(directory_.c_str());
}
