#include "roster.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "database.h"
#include "db_lock.h"
#include "errors.h"
#include "platform.h"
#include "streams.h"

namespace {

// Orders addresses by zone, net, node and point.
struct AddressOrder {
  bool operator()(const FidoAddress& a, const FidoAddress& b) const {
    return std::tie(a.zone, a.net, a.node, a.point) <
           std::tie(b.zone, b.net, b.node, b.point);
  }
};

// The node a record bills, with its BBS name.
struct Billed {
  FidoAddress address;
  std::string name;
  bool listed = false;
};

// The billed addresses of the node |node|: itself and its points, which
// the nodelist does not list.
std::pair<std::vector<Billed>::iterator, std::vector<Billed>::iterator>
billed_at(std::vector<Billed>& billed, FidoAddress node) {
  node.point = 0;
  auto first = std::lower_bound(billed.begin(), billed.end(), node,
                                [](const Billed& b, const FidoAddress& a) {
                                  return AddressOrder()(b.address, a);
                                });
  auto last = first;
  while (last != billed.end() && last->address.zone == node.zone &&
         last->address.net == node.net && last->address.node == node.node) {
    ++last;
  }
  return {first, last};
}

// Reads the node numbers of the database, with the BBS names when |names|,
// into |*billed|, sorted by address, each address once. Node numbers that
// are no FidoNet address are passed over. False after reporting a failure.
bool read_billed(bool names, std::vector<Billed>* billed) {
  bool failed = false;
  int64_t size;
  FILE* db = open_database(&size, &failed);
  if (db == nullptr) return !failed;  // no database bills no node
  LineReader in(db, size);
  constexpr uint32_t kWanted =
      field_bit(&node_record::node_number) | field_bit(&node_record::bbs_name);
  std::string_view fields[std::size(kRecordFields)];
  node_record spare;
  while (read_record_fields(in, kWanted, fields, &spare)) {
    Billed node;
    if (!parse_node_number(fields[0], &node.address)) continue;
    if (names) node.name = fields[field_index(&node_record::bbs_name)];
    billed->push_back(std::move(node));
  }
  int err = in.error();
  fclose(db);
  if (err != 0) {
    report_error(kDatabaseFile, err);
    return false;
  }
  // The first record of an address names it.
  std::stable_sort(billed->begin(), billed->end(),
                   [](const Billed& a, const Billed& b) {
                     return AddressOrder()(a.address, b.address);
                   });
  billed->erase(std::unique(billed->begin(), billed->end(),
                            [](const Billed& a, const Billed& b) {
                              return a.address == b.address;
                            }),
                billed->end());
  return true;
}

// Writes |text| to |out| and flushes it; false after reporting that it
// failed.
bool write_output(FILE* out, std::string_view text) {
  int err = write_stream(out, text);
  if (err == 0) err = flush_stream(out);
  if (err != 0) report_error("standard output", err);
  return err == 0;
}

}  // namespace

bool parse_node_pattern(std::string_view text, NodePattern* pattern) {
  if (text.find_first_of(".@") != std::string_view::npos) return false;
  std::string address(text);
  int parts = 3;
  if (text.find('/') == std::string_view::npos) {
    parts = text.find(':') == std::string_view::npos ? 1 : 2;
    address += parts == 1 ? ":0/0" : "/0";
  }
  if (!parse_fido_address(address, &pattern->address)) return false;
  pattern->parts = parts;
  return true;
}

bool pattern_matches(const NodePattern& pattern, const FidoAddress& address) {
  const FidoAddress& p = pattern.address;
  return p.zone == address.zone &&
         (pattern.parts < 2 || p.net == address.net) &&
         (pattern.parts < 3 || p.node == address.node);
}

int import_nodes(const std::string& nodelist, const NodePattern& pattern,
                 std::string_view today, FILE* out) {
  DatabaseLock lock(DatabaseLock::kExclusive, "no node was added");
  if (!lock.held()) return 2;
  std::vector<Billed> billed;
  if (!read_billed(false, &billed)) return 2;
  std::set<FidoAddress, AddressOrder> added;
  size_t present = 0;
  BlockWriter records;  // no file: it gathers them
  node_record record;
  record.date_paid = today;
  bool read = scan_nodelist(nodelist, [&](const NodelistEntry& entry) {
    if (!pattern_matches(pattern, entry.address)) return true;
    auto [first, last] = billed_at(billed, entry.address);
    bool billed_already = std::any_of(
        first, last, [](const Billed& b) { return b.address.point == 0; });
    // A node listed twice is taken once.
    if (billed_already || !added.insert(entry.address).second) {
      if (billed_already) ++present;
      return true;
    }
    record.node_number = format_fido_address(entry.address);
    record.bbs_name = entry.system_name;
    record.sysop_name = entry.sysop;
    record.phone_number = entry.phone;
    record.city = entry.location;
    write_record_as_stored(&records, record);
    return true;
  });
  if (!read) return 2;
  if (!records.text().empty()) {
    if (int err = append_records(kDatabaseFile, records.text()); err != 0) {
      report_error(kDatabaseFile, err, "no node was added");
      return 2;
    }
  }
  std::string line = std::to_string(added.size()) + " nodes added, " +
                     std::to_string(present) + " already in the database\n";
  return write_output(out, line) ? 0 : 2;
}

namespace {

enum class Difference { kUnlisted, kDown, kHold, kUnbilled };

struct Found {
  FidoAddress address;
  Difference difference;
  std::string name;
};

constexpr const char* kDifferenceWords[] = {"unlisted", "down", "hold",
                                            "unbilled"};

// The lines of |differences|, in address order.
std::string difference_lines(std::vector<Found> differences) {
  std::sort(differences.begin(), differences.end(),
            [](const Found& a, const Found& b) {
              if (a.address == b.address) return a.difference < b.difference;
              return AddressOrder()(a.address, b.address);
            });
  std::string text;
  for (const Found& found : differences) {
    text += kDifferenceWords[static_cast<int>(found.difference)];
    text += ' ' + format_fido_address(found.address);
    if (!found.name.empty()) text += ' ' + found.name;
    text += '\n';
  }
  return text;
}

}  // namespace

int check_roster(const std::string& nodelist, FILE* out) {
  std::vector<Billed> billed;
  {
    DatabaseLock lock(DatabaseLock::kShared);
    if (!lock.held() || !read_billed(true, &billed)) return 2;
  }
  std::set<std::pair<uint32_t, uint32_t>> nets;
  for (const Billed& b : billed) nets.emplace(b.address.zone, b.address.net);
  std::vector<Found> differences;
  bool read = scan_nodelist(nodelist, [&](const NodelistEntry& entry) {
    auto [first, last] = billed_at(billed, entry.address);
    if (first == last) {
      if (nets.contains({entry.address.zone, entry.address.net})) {
        differences.push_back({entry.address, Difference::kUnbilled,
                               std::string(entry.system_name)});
      }
      return true;
    }
    for (auto b = first; b != last; ++b) {
      if (b->listed) continue;  // listed twice: the first entry holds
      b->listed = true;
      if (entry.status == NodeStatus::kDown) {
        differences.push_back({b->address, Difference::kDown, b->name});
      } else if (entry.status == NodeStatus::kHold) {
        differences.push_back({b->address, Difference::kHold, b->name});
      }
    }
    return true;
  });
  if (!read) return 2;
  for (const Billed& b : billed) {
    if (!b.listed) {
      differences.push_back({b.address, Difference::kUnlisted, b.name});
    }
  }
  if (!write_output(out, difference_lines(differences))) return 2;
  return differences.empty() ? 0 : 1;
}

bool look_up_node(const std::string& nodelist, std::string_view node_number,
                  std::string* line, node_record* initial) {
  FidoAddress address;
  if (!parse_node_number(node_number, &address) || address.point != 0) {
    return false;
  }
  bool found = false;
  std::string file;
  NodeStatus status = NodeStatus::kNode;
  bool read = scan_nodelist(
      nodelist,
      [&](const NodelistEntry& entry) {
        if (!(entry.address == address)) return true;
        initial->bbs_name = entry.system_name;
        initial->sysop_name = entry.sysop;
        initial->phone_number = entry.phone;
        initial->city = entry.location;
        status = entry.status;
        found = true;
        return false;
      },
      &file);
  if (!read || !found) return false;
  *line = "From the nodelist " + quoted_name(file);
  if (status != NodeStatus::kNode) {
    *line += " (" + std::string(status_name(status)) + ")";
  }
  *line += ":\n";
  return true;
}
