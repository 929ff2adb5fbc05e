#include "netmail.h"

#include <algorithm>
#include <random>

#include "month_names.h"
#include "platform.h"
#include "temp_files.h"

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

// A name N.msg, N in plain decimal without leading zeros: the only names
// a tosser sends. Sets |*number|.
bool message_number(std::string_view name, uint32_t* number) {
  if (!name.ends_with(".msg")) return false;
  name.remove_suffix(4);
  if (name.empty() || name.size() > 9 || name[0] == '0') return false;
  uint32_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *number = n;
  return true;
}

}  // namespace

std::string_view cut_at_character(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Back over continuation bytes to the start of the character cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

std::string message_date(time_t when) {
  struct tm t = {};
  local_time(when, &t);
  std::string_view month = kMonthNames[t.tm_mon % 12];
  char text[32];
  snprintf(text, sizeof text, "%02d %.3s %02d  %02d:%02d:%02d", t.tm_mday,
           month.data(), t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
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
  append_kludge(&out,
                "MSGID: " + format_fido_address(m.from) + " " + hex8(m.serial));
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

NetmailPoster::NetmailPoster(std::string directory)
    : directory_(std::move(directory)) {}

std::string NetmailPoster::beside(std::string_view name) const {
  return directory_ + "/" + std::string(name);
}

// The highwater mark: the reply-to word of 1.msg, where tossers keep the
// highest number they have scanned. 0 without one.
uint32_t NetmailPoster::highwater_mark() const {
  int fd;
  if (open_file(beside("1.msg").c_str(), kOpenRead, 0, &fd) != 0) return 0;
  char bytes[kHeaderBytes];
  size_t got = 0;
  int err = read_file_at(fd, bytes, sizeof bytes, 0, &got);
  close_file(fd);
  if (err != 0 || got < sizeof bytes) return 0;
  return get_word(std::string_view(bytes, got), kReplyTo);
}

int NetmailPoster::open() {
  std::vector<std::string> names;
  if (int err = list_directory(directory_.c_str(), &names); err != 0) {
    return err;
  }
  uint32_t highest = 0;
  for (const std::string& name : names) {
    uint32_t n;
    if (message_number(name, &n) && n > highest) highest = n;
  }
  next_ = std::max({highest + 1, highwater_mark() + 1, uint32_t{2}});
  return 0;
}

int NetmailPoster::write_temp(std::string_view bytes, std::string* temp) {
  // Not *.msg, so that no tosser reads it before it is whole. A power cut
  // can leave such a name behind, and after the reboot our process ID may
  // be the one it holds; it may even be a second name of a message posted
  // then. So a name taken is passed over, never opened.
  int fd;
  int err;
  do {
    *temp = beside("vexlor." + std::to_string(process_id()) + "." +
                   std::to_string(temp_count_++) + ".tmp");
    err = open_file(temp->c_str(), kOpenWrite | kOpenCreate | kOpenExclusive,
                    0666, &fd);
  } while (err == EEXIST);
  if (err != 0) return err;
  track_temp_file(temp->c_str());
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
    next_ = std::max(next_, highwater_mark() + 1);
    *path = beside(std::to_string(next_) + ".msg");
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
  *number = next_++;
  return sync_directory(directory_.c_str());
}
