// The FidoNet nodelist as distributed each week, read entry by entry.

#include "nodelist.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "ascii.h"
#include "errors.h"
#include "month_names.h"
#include "platform.h"
#include "text_file.h"

namespace {

constexpr uint32_t kLargestNumber = 65535;  // addresses are 16-bit words

// Reads the decimal number that is all of |text|.
bool parse_number(std::string_view text, uint32_t* number) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > kLargestNumber) return false;
  *number = value;
  return true;
}

// Takes the text before the first |separator| off |*text|; all of it when
// there is none.
std::string_view take_until(std::string_view* text, char separator) {
  size_t at = text->find(separator);
  std::string_view part = text->substr(0, at);
  text->remove_prefix(at == std::string_view::npos ? text->size() : at + 1);
  return part;
}

std::string_view trim_spaces(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

constexpr std::array<std::string_view, 8> kStatusNames = {
    "", "Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down"};

bool parse_status(std::string_view keyword, NodeStatus* status) {
  for (size_t i = 0; i < kStatusNames.size(); ++i) {
    if (equal_ignoring_case(keyword, kStatusNames[i])) {
      *status = static_cast<NodeStatus>(i);
      return true;
    }
  }
  return false;
}

// '_' stands for a space in the list's texts. The line is the reader's
// own, so this costs no copy.
std::string_view with_spaces(std::string_view field, char* at) {
  std::replace(at, at + field.size(), '_', ' ');
  return field;
}

constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    table[byte] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

// The state of one pass through a list.
class ListParser {
 public:
  ListParser(const std::function<bool(const NodelistEntry&)>& visit,
             NodelistCheck* check)
      : visit_(visit), check_(check) {}

  // Takes one line, without its line end; |has_eol| when one followed
  // it. The line's bytes are the reader's, lent until the next line, and
  // may be changed. Returns false once the list has ended or the visitor
  // wants no more.
  bool take(std::string_view line, bool has_eol);

 private:
  void read_first_line(std::string_view line);
  // Returns false when the visitor wants no more.
  bool read_entry(char* line, size_t size);

  const std::function<bool(const NodelistEntry&)>& visit_;
  NodelistCheck* check_;
  bool first_line_ = true;
  uint32_t zone_ = 0;
  uint32_t net_ = 0;
};

bool ListParser::take(std::string_view line, bool has_eol) {
  std::string_view text = line;
  if (size_t mark = text.find(kEndOfFileMark); mark != std::string_view::npos) {
    text = text.substr(0, mark);
    check_->ended = true;
    has_eol = false;
  }
  size_t size = text.size();
  // No entry is this long: it only counts in the CRC.
  bool parse = size < LineReader::kBlockSize;
  if (first_line_) {
    // The header; a list without one starts with an entry.
    first_line_ = false;
    if (parse && !text.empty() && text.front() == ';') {
      read_first_line(text);
      parse = false;
    }
  } else {
    check_->computed = nodelist_crc(check_->computed, text);
    if (has_eol) check_->computed = nodelist_crc(check_->computed, "\r\n");
  }
  // The '_' of the texts become spaces where they lie, in the reader's
  // buffer.
  if (parse && !read_entry(const_cast<char*>(text.data()), size)) return false;
  return !check_->ended;
}

void ListParser::read_first_line(std::string_view line) {
  size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return;
  uint32_t crc;
  if (!parse_number(trim_spaces(line.substr(colon + 1)), &crc)) return;
  check_->has_crc = true;
  check_->stated = static_cast<uint16_t>(crc);
}

bool ListParser::read_entry(char* line, size_t size) {
  std::string_view rest(line, size);
  if (rest.empty() || rest.front() == ';') return true;
  NodeStatus status;
  uint32_t number;
  if (!parse_status(take_until(&rest, ','), &status) ||
      !parse_number(take_until(&rest, ','), &number)) {
    return true;  // no entry, or one of a kind this program does not know
  }
  NodelistEntry entry;
  entry.status = status;
  switch (status) {
    case NodeStatus::kZone:
      zone_ = net_ = number;
      number = 0;
      break;
    case NodeStatus::kRegion:
    case NodeStatus::kHost:
      net_ = number;
      number = 0;
      break;
    default:
      break;
  }
  entry.address = {static_cast<uint16_t>(zone_), static_cast<uint16_t>(net_),
                   static_cast<uint16_t>(number), 0};
  auto next_text = [&] {
    std::string_view field = take_until(&rest, ',');
    return with_spaces(field, line + (field.data() - line));
  };
  entry.system_name = next_text();
  entry.location = next_text();
  entry.sysop = next_text();
  entry.phone = next_text();
  ++check_->entries;
  return visit_(entry);
}

}  // namespace

std::string_view status_name(NodeStatus status) {
  return kStatusNames[static_cast<size_t>(status)];
}

uint16_t nodelist_crc(uint16_t crc, std::string_view bytes) {
  return std::accumulate(
      bytes.begin(), bytes.end(), crc, [](uint16_t sum, char c) {
        return static_cast<uint16_t>(
            (sum << 8) ^
            kCrcTable[((sum >> 8) ^ static_cast<uint8_t>(c)) & 0xff]);
      });
}

int read_nodelist(FILE* file,
                  const std::function<bool(const NodelistEntry&)>& visit,
                  NodelistCheck* check) {
  *check = NodelistCheck();
  ListParser parser(visit, check);
  LineReader in(file);
  std::string_view line;
  while (in.next_line(&line)) {
    if (!parser.take(line, !in.line_unended())) return 0;
  }
  if (in.error() != 0) return in.error();
  if (in.ended_with_mark()) check->ended = true;
  return 0;
}

int nodelist_date(std::string_view first_line) {
  size_t at = first_line.find(" for ");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = first_line.substr(at + 5);
  take_until(&rest, ',');  // the weekday
  rest = trim_spaces(rest);
  std::string_view month = take_until(&rest, ' ');
  std::string_view day_text = trim_spaces(take_until(&rest, ','));
  rest = trim_spaces(rest);
  uint32_t day;
  uint32_t year;
  // A day beyond 31 would pass for a later month.
  if (month.size() < 3 || !parse_number(day_text, &day) || day < 1 ||
      day > 31 || !parse_number(take_until(&rest, ' '), &year)) {
    return 0;
  }
  int number = month_number(month);
  if (number == 0) return 0;
  return static_cast<int>(year) * 10000 + number * 100 + static_cast<int>(day);
}

namespace {

// The first line of the file |path|, up to 200 bytes of it.
std::string first_line_of(const std::string& path) {
  int fd;
  if (open_regular_file(path.c_str(), kOpenRead, &fd) != 0) return {};
  char head[200];
  size_t got = 0;
  read_file(fd, head, sizeof head, &got);
  close_file(fd);
  std::string_view text(head, got);
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// Whether |entry| is |base| with a three-digit extension, in any case.
bool is_issue_of(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + 4 || entry[base.size()] != '.' ||
      !equal_ignoring_case(entry.substr(0, base.size()), base)) {
    return false;
  }
  std::string_view digits = entry.substr(base.size() + 1);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int resolve_nodelist(const std::string& name, std::string* file) {
  FileInfo info;
  if (path_info(name.c_str(), &info) == 0) {
    *file = name;
    return 0;
  }
  size_t slash = name.find_last_of("/\\");
  std::string prefix =
      slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string base = name.substr(prefix.size());
  if (base.empty() || base.find('.') != std::string::npos) return ENOENT;
  std::vector<std::string> entries;
  if (int err = list_directory(prefix.empty() ? "." : prefix.c_str(), &entries);
      err != 0) {
    return err;
  }
  std::string best;
  int best_date = -1;
  for (const std::string& entry : entries) {
    if (!is_issue_of(entry, base)) continue;
    int date = nodelist_date(first_line_of(prefix + entry));
    // The same date twice: the higher day number, as a name, decides.
    if (date > best_date || (date == best_date && entry > best)) {
      best = entry;
      best_date = date;
    }
  }
  if (best.empty()) return ENOENT;
  *file = prefix + best;
  return 0;
}

bool scan_nodelist(const std::string& name,
                   const std::function<bool(const NodelistEntry&)>& visit,
                   std::string* resolved, std::string_view outcome) {
  std::string file;
  if (int err = resolve_nodelist(name, &file); err != 0) {
    report_error(name, err, outcome);
    return false;
  }
  if (resolved != nullptr) *resolved = file;
  FILE* stream;
  if (int err = read_regular_file(file.c_str(), &stream); err != 0) {
    report_error(file, err, outcome);
    return false;
  }
  bool stopped = false;
  NodelistCheck check;
  int err = read_nodelist(
      stream,
      [&](const NodelistEntry& entry) { return !(stopped = !visit(entry)); },
      &check);
  fclose(stream);
  if (err != 0) {
    report_error(file, err, outcome);
    return false;
  }
  if (check.entries == 0) {
    // Every node would seem unlisted: none is known to be.
    std::string reason = "no nodelist entries";
    if (!outcome.empty()) reason += "; " + std::string(outcome);
    report_failure(file, reason);
    return false;
  }
  if (!stopped && !check.intact()) {
    // A notice, not a failure: a damaged list is still the best there is.
    std::string why = check.has_crc
                          ? "its CRC is " + std::to_string(check.computed) +
                                ", its first line says " +
                                std::to_string(check.stated)
                          : std::string("no CRC in its first line");
    fflush(stdout);
    fprintf(stderr, "vexlor: %s: %s; it may be damaged\n",
            quoted_name(file).c_str(), why.c_str());
  }
  return true;
}
