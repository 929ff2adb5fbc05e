// The nodelist reader on arbitrary bytes gives exactly the entries and the
// CRC that a reference reading the whole buffer at once finds: lines end
// in LF or CR LF, a byte 26 ends the list, a first line starting with ';'
// is the header (its number after the last ':' the stated CRC) and counts
// for nothing else, every later line counts in the CRC as if it ended in
// CR LF, and an entry is a known keyword (any case), a number up to 65535
// and up to four texts with '_' for a space. Reading stops when the
// visitor says so.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "nodelist.h"

namespace {

struct Entry {
  FidoAddress address;
  NodeStatus status;
  std::string system, location, sysop, phone;
  bool operator==(const Entry&) const = default;
};

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool number_of(std::string_view text, uint32_t* number) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *number = value;
  return value <= 65535;
}

bool keyword_of(std::string_view text, NodeStatus* status) {
  static const char* const kWords[] = {"",    "zone", "region", "host",
                                       "hub", "pvt",  "hold",   "down"};
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t i = 0; i < std::size(kWords); ++i) {
    if (lower == kWords[i]) {
      *status = static_cast<NodeStatus>(i);
      return true;
    }
  }
  return false;
}

std::string spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

struct Reference {
  std::vector<Entry> entries;
  NodelistCheck check;
};

Reference reference(std::string_view bytes) {
  Reference r;
  uint32_t zone = 0, net = 0;
  std::vector<std::string_view> lines = split(bytes, '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool eol = i + 1 < lines.size();
    if (eol && line.ends_with('\r')) line.remove_suffix(1);
    if (size_t end = line.find('\x1a'); end != std::string_view::npos) {
      line = line.substr(0, end);
      eol = false;
      r.check.ended = true;
    }
    bool entry = true;
    if (i == 0) {
      if (line.starts_with(';')) {
        entry = false;
        size_t colon = line.rfind(':');
        std::string_view crc;
        if (colon != std::string_view::npos) crc = line.substr(colon + 1);
        while (!crc.empty() && (crc.front() == ' ' || crc.front() == '\t')) {
          crc.remove_prefix(1);
        }
        while (!crc.empty() && (crc.back() == ' ' || crc.back() == '\t')) {
          crc.remove_suffix(1);
        }
        uint32_t stated;
        if (colon != std::string_view::npos && number_of(crc, &stated)) {
          r.check.has_crc = true;
          r.check.stated = static_cast<uint16_t>(stated);
        }
      }
    } else {
      r.check.computed = nodelist_crc(r.check.computed, line);
      if (eol) r.check.computed = nodelist_crc(r.check.computed, "\r\n");
    }
    std::vector<std::string_view> f = split(line, ',');
    NodeStatus status;
    uint32_t number;
    if (entry && !line.starts_with(';') && !line.empty() && f.size() >= 2 &&
        keyword_of(f[0], &status) && number_of(f[1], &number)) {
      if (status == NodeStatus::kZone) zone = net = number, number = 0;
      if (status == NodeStatus::kRegion || status == NodeStatus::kHost) {
        net = number, number = 0;
      }
      f.resize(std::max<size_t>(f.size(), 6));
      r.entries.push_back(
          {{static_cast<uint16_t>(zone), static_cast<uint16_t>(net),
            static_cast<uint16_t>(number), 0},
           status,
           spaced(f[2]),
           spaced(f[3]),
           spaced(f[4]),
           spaced(f[5])});
    }
    if (r.check.ended) break;
  }
  return r;
}

// The entries read by the program, stopping after |limit|.
std::vector<Entry> read(std::string_view bytes, size_t limit,
                        NodelistCheck* check) {
  std::vector<Entry> entries;
  FILE* file = open_bytes(bytes);
  int err = read_nodelist(
      file,
      [&](const NodelistEntry& e) {
        entries.push_back({e.address, e.status, std::string(e.system_name),
                           std::string(e.location), std::string(e.sysop),
                           std::string(e.phone)});
        return entries.size() < limit;
      },
      check);
  fclose(file);
  FUZZ_CHECK(err == 0);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Reference expected = reference(bytes);
  NodelistCheck check;
  FUZZ_CHECK(read(bytes, SIZE_MAX, &check) == expected.entries);
  FUZZ_CHECK(check.has_crc == expected.check.has_crc);
  FUZZ_CHECK(check.stated == expected.check.stated);
  FUZZ_CHECK(check.computed == expected.check.computed);
  FUZZ_CHECK(check.ended == expected.check.ended);
  if (!expected.entries.empty()) {
    NodelistCheck partial;
    std::vector<Entry> first = read(bytes, 1, &partial);
    FUZZ_CHECK(first.size() == 1 && first[0] == expected.entries[0]);
  }
  int date = nodelist_date(bytes.substr(0, bytes.find('\n')));
  FUZZ_CHECK(date == 0 || (date % 100 >= 1 && date % 100 <= 31 &&
                           date / 100 % 100 >= 1 && date / 100 % 100 <= 12));
  return 0;
}
