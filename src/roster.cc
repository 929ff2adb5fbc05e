// The database's nodes against the nodelist: --import and --check.

#include "roster.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database.h"
#include "db_lock.h"
#include "errors.h"
#include "platform.h"
#include "streams.h"
#include "utf8.h"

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
  bool listed = false;                    // met in the list
  NodeStatus status = NodeStatus::kNode;  // as its last entry has it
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

namespace {

// The nodes the database bills, as address_key()s of their addresses,
// sorted, each once; points are passed over, as they do not make their
// node billed. False after reporting a failure.
bool read_billed_nodes(std::vector<uint64_t>* nodes) {
  bool failed = false;
  int64_t size;
  FILE* db = open_database(&size, &failed);
  if (db == nullptr) return !failed;  // no database bills no node
  LineReader in(db, size);
  for_each_node_number(in, [&](std::string_view node) {
    FidoAddress address;
    if (parse_node_number(node, &address) && address.point == 0) {
      nodes->push_back(address_key(address));
    }
    return true;
  });
  int err = in.error();
  fclose(db);
  if (err != 0) {
    report_error(kDatabaseFile, err);
    return false;
  }
  std::ranges::sort(*nodes);
  nodes->erase(std::unique(nodes->begin(), nodes->end()), nodes->end());
  return true;
}

// A net of the list, zone and net in one number.
uint32_t net_key(const FidoAddress& address) {
  return uint32_t{address.zone} << 16 | address.net;
}

// What a first pass through the list finds out about the nets of a
// pattern: which of them list a node more than once, in one run of
// entries or in a later run (a segment), and how many runs they have.
struct ListedNets {
  size_t entries = 0;  // entries of the pattern's nodes
  std::unordered_map<uint32_t, uint32_t> runs;
  std::unordered_set<uint32_t> repeating;  // nets that list a node twice
};

bool survey_nets(const std::string& nodelist, const NodePattern& pattern,
                 ListedNets* nets, std::string* resolved) {
  std::optional<uint32_t> current;
  std::vector<bool> in_run(1 << 16);  // the nodes of the run so far
  std::vector<uint16_t> run_nodes;
  return scan_nodelist(
      nodelist,
      [&](const NodelistEntry& entry) {
        if (!pattern_matches(pattern, entry.address)) return true;
        ++nets->entries;
        uint32_t net = net_key(entry.address);
        if (current != net) {
          if (++nets->runs[net] > 1) nets->repeating.insert(net);
          for (uint16_t node : run_nodes) in_run[node] = false;
          run_nodes.clear();
        }
        current = net;
        if (in_run[entry.address.node]) nets->repeating.insert(net);
        in_run[entry.address.node] = true;
        run_nodes.push_back(entry.address.node);
        return true;
      },
      resolved);
}

// The line for a pattern that matches no listed node.
std::string none_listed(const NodePattern& pattern) {
  const FidoAddress& p = pattern.address;
  if (pattern.parts == 1) {
    // Whoever typed a lone number most likely meant a net.
    return "the nodelist lists no zone " + std::to_string(p.zone) +
           "; a net is written Z:N, such as 2:5020";
  }
  std::string net = std::to_string(p.zone) + ":" + std::to_string(p.net);
  if (pattern.parts == 2) return "the nodelist lists no net " + net;
  return "the nodelist lists no node " + format_fido_node(p);
}

// The nodes of a net that lists a node more than once, each as its latest
// entry has it, in the order of their first entries.
struct NetToAdd {
  std::vector<std::string> records;         // as stored
  std::unordered_map<uint16_t, size_t> at;  // a node's place in |records|
  uint32_t runs_left = 0;
};

// Records go to the database in batches of about this size, so that a
// list of millions of entries costs no more memory than a small one.
constexpr size_t kImportBatch = 4 << 20;

// Adds the nodes of a pattern to the database, each node once, as its
// last entry in the list has it. Most nets list each node once: their
// records go out as they are read. A net that lists a node again is kept
// until its last entry.
class Import {
 public:
  Import(std::vector<uint64_t> billed, ListedNets nets, std::string_view today)
      : billed_(std::move(billed)),
        met_(billed_.size()),
        listed_(std::move(nets)) {
    record_.date_paid = today;
  }

  // Takes the next entry of the pattern. False once a write has failed.
  bool take(const NodelistEntry& entry);
  // Adds what is still kept. Returns 0 or the failure of a write.
  int finish();
  void undo() { database_.undo(); }
  int close() { return opened_ ? database_.close() : 0; }

  size_t added() const { return added_; }
  size_t present() const { return present_; }

 private:
  void end_run();
  void add(std::string_view record);
  void add_net(std::unordered_map<uint32_t, NetToAdd>::iterator net);
  void write_batch();

  std::vector<uint64_t> billed_;
  std::vector<bool> met_;  // the billed nodes the list holds
  ListedNets listed_;
  std::unordered_map<uint32_t, NetToAdd> kept_;
  std::optional<uint32_t> current_;  // the net of this run
  node_record record_;
  std::string batch_;
  RecordAppender database_;
  bool opened_ = false;
  int err_ = 0;
  size_t added_ = 0;
  size_t present_ = 0;
};

bool Import::take(const NodelistEntry& entry) {
  uint32_t net = net_key(entry.address);
  if (current_ != net) end_run();
  current_ = net;
  auto billed = std::ranges::lower_bound(billed_, address_key(entry.address));
  if (billed != billed_.end() && *billed == address_key(entry.address)) {
    size_t at = static_cast<size_t>(billed - billed_.begin());
    if (!met_[at]) ++present_;  // counted once, however often listed
    met_[at] = true;
    return true;
  }
  record_.node_number = format_fido_address(entry.address);
  record_.bbs_name = entry.system_name;
  record_.sysop_name = entry.sysop;
  record_.phone_number = entry.phone;
  record_.city = entry.location;
  if (!listed_.repeating.contains(net)) {
    add(format_record(record_));
    return err_ == 0;
  }
  NetToAdd& kept = kept_[net];
  auto [at, first] =
      kept.at.try_emplace(entry.address.node, kept.records.size());
  if (first) {
    kept.records.push_back(format_record(record_));
  } else {
    kept.records[at->second] = format_record(record_);  // the last entry holds
  }
  return err_ == 0;
}

void Import::end_run() {
  if (!current_) return;
  auto kept = kept_.find(*current_);
  if (kept == kept_.end()) return;
  // A net is added once its last run is read: a later segment may list
  // its nodes anew.
  if (kept->second.runs_left == 0)
    kept->second.runs_left = listed_.runs[*current_];
  if (--kept->second.runs_left == 0) add_net(kept);
}

void Import::add(std::string_view record) {
  batch_ += record;
  ++added_;
  if (batch_.size() >= kImportBatch) write_batch();
}

void Import::add_net(std::unordered_map<uint32_t, NetToAdd>::iterator net) {
  for (const std::string& record : net->second.records) add(record);
  kept_.erase(net);
}

void Import::write_batch() {
  if (err_ != 0 || batch_.empty()) return;
  if (!opened_) {
    err_ = database_.open(kDatabaseFile);
    opened_ = err_ == 0;
  }
  if (err_ == 0) err_ = database_.append(batch_);
  batch_.clear();
}

int Import::finish() {
  end_run();
  current_.reset();
  // Nets whose later runs were not met, should the list have changed
  // since the first pass.
  while (!kept_.empty()) add_net(kept_.begin());
  write_batch();
  return err_;
}

}  // namespace

int import_nodes(const std::string& nodelist, const NodePattern& pattern,
                 std::string_view today, FILE* out) {
  DatabaseLock lock(DatabaseLock::kExclusive, "no node was added");
  if (!lock.held()) return 2;
  std::vector<uint64_t> billed;
  if (!read_billed_nodes(&billed)) return 2;
  ListedNets nets;
  std::string file;
  if (!survey_nets(nodelist, pattern, &nets, &file)) return 2;
  if (nets.entries == 0) {
    report_failure("--import", none_listed(pattern));
    return 2;
  }
  Import import(std::move(billed), std::move(nets), today);
  FILE* list;
  if (int err = read_regular_file(file.c_str(), &list); err != 0) {
    report_error(file, err, "no node was added");
    return 2;
  }
  NodelistCheck check;
  int read_err = read_nodelist(
      list,
      [&](const NodelistEntry& entry) {
        return !pattern_matches(pattern, entry.address) || import.take(entry);
      },
      &check);
  fclose(list);
  int err = import.finish();
  if (read_err != 0 || err != 0) {
    // All or nothing: what was added goes again.
    import.undo();
    report_error(read_err != 0 ? file : std::string(kDatabaseFile),
                 read_err != 0 ? read_err : err, "no node was added");
    return 2;
  }
  if (int closing = import.close(); closing != 0) {
    report_error(kDatabaseFile, closing);
    return 2;
  }
  std::string line =
      std::to_string(import.added()) +
      (import.added() == 1 ? " node added, " : " nodes added, ") +
      std::to_string(import.present()) + " already in the database\n";
  // The nodes are added: a report that cannot be written changes nothing.
  return write_output(out, line) ? 0 : 1;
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

// The lines of |differences|, in address order; with |visible|, names
// with their control characters shown (see visible_controls).
std::string difference_lines(std::vector<Found> differences, bool visible) {
  std::sort(differences.begin(), differences.end(),
            [](const Found& a, const Found& b) {
              if (a.address == b.address) return a.difference < b.difference;
              return AddressOrder()(a.address, b.address);
            });
  std::string text;
  for (const Found& found : differences) {
    text += kDifferenceWords[static_cast<int>(found.difference)];
    text += ' ' + format_fido_address(found.address);
    if (!found.name.empty()) {
      text += ' ' + (visible ? visible_controls(found.name) : found.name);
    }
    text += '\n';
  }
  return text;
}

}  // namespace

int check_roster(const std::string& nodelist, FILE* out, bool visible) {
  std::vector<Billed> billed;
  {
    DatabaseLock lock(DatabaseLock::kShared);
    if (!lock.held() || !read_billed(true, &billed)) return 2;
  }
  std::set<std::pair<uint32_t, uint32_t>> nets;
  for (const Billed& b : billed) nets.emplace(b.address.zone, b.address.net);
  // A node listed twice is as its last entry has it, as a segment of the
  // list overrides the list.
  std::map<FidoAddress, std::string, AddressOrder> unbilled;
  bool read = scan_nodelist(nodelist, [&](const NodelistEntry& entry) {
    auto [first, last] = billed_at(billed, entry.address);
    if (first == last) {
      if (nets.contains({entry.address.zone, entry.address.net})) {
        unbilled[entry.address] = entry.system_name;
      }
      return true;
    }
    for (auto b = first; b != last; ++b) {
      b->listed = true;
      b->status = entry.status;
    }
    return true;
  });
  if (!read) return 2;
  std::vector<Found> differences;
  for (const Billed& b : billed) {
    if (!b.listed) {
      differences.push_back({b.address, Difference::kUnlisted, b.name});
    } else if (b.status == NodeStatus::kDown) {
      differences.push_back({b.address, Difference::kDown, b.name});
    } else if (b.status == NodeStatus::kHold) {
      differences.push_back({b.address, Difference::kHold, b.name});
    }
  }
  for (auto& [address, name] : unbilled) {
    differences.push_back({address, Difference::kUnbilled, std::move(name)});
  }
  if (!write_output(out, difference_lines(differences, visible))) return 2;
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
        return true;  // a later entry of the node holds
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
