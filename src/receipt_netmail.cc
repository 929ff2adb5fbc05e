// Receipts as netmail: which nodes G posts a bill to, and the posting.

#include "receipt_netmail.h"

#include <time.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "billing.h"
#include "database.h"
#include "database_place.h"
#include "errors.h"
#include "fido_address.h"
#include "files.h"
#include "netmail.h"
#include "netmail_log.h"
#include "nodelist.h"
#include "platform.h"
#include "progress.h"
#include "receipt_template.h"
#include "text_file.h"

namespace {

// A notice, not an error: the node gets its receipt, but no netmail, as
// |why| says.
void report_no_netmail(std::string_view node, std::string_view why) {
  std::string line = "vexlor: node " + quoted_name(node) + ": no netmail, as " +
                     std::string(why) + "\n";
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

// A notice, not an error: a temporary name that a run cut short left in
// the netmail area could not be removed. The tosser never reads it.
void report_leftover_kept(const NetmailPoster& poster) {
  std::string line = "vexlor: " + quoted_name(poster.leftover_kept()) + ": " +
                     error_text(poster.leftover_error()) +
                     "; left by a run cut short, not removed\n";
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

// A notice, not an error: one line.
void notice(const std::string& text) {
  fflush(stdout);
  fputs(("vexlor: " + text + "\n").c_str(), stderr);
}

bool contains(const std::vector<uint64_t>& sorted, uint64_t key) {
  return std::ranges::binary_search(sorted, key);
}

// The key of the node of |key|, points going by their node.
uint64_t node_of(uint64_t key) { return key & ~uint64_t{0xffff}; }

// What the nodelist says of the nodes G would post to: Down, listed, or
// not listed at all.
class ListedNodes {
 public:
  // Without a nodelist every node passes: the tosser is the judge then.
  bool everyone = true;

  // Reads the list |nodelist| for the nodes of |addresses|. False when it
  // cannot be read, or holds no entry (reported).
  bool read(const std::string& nodelist,
            const std::vector<uint64_t>& addresses);

  // Whether |key|'s node is listed and not Down; when not, says so.
  bool reaches(uint64_t key, std::string_view node) const;

 private:
  std::vector<uint64_t> nodes_;     // sorted, each once
  std::vector<NodeStatus> status_;  // of each of |nodes_|
  std::vector<bool> listed_;        // of each of |nodes_|
};

bool ListedNodes::read(const std::string& nodelist,
                       const std::vector<uint64_t>& addresses) {
  everyone = false;
  std::ranges::transform(addresses, std::back_inserter(nodes_), node_of);
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
  status_.assign(nodes_.size(), NodeStatus::kNode);
  listed_.assign(nodes_.size(), false);
  return scan_nodelist(
      nodelist,
      [&](const NodelistEntry& entry) {
        uint64_t key = address_key(entry.address);
        auto at = std::ranges::lower_bound(nodes_, key);
        if (at != nodes_.end() && *at == key) {
          // A node listed twice is as its last entry says.
          size_t i = static_cast<size_t>(at - nodes_.begin());
          listed_[i] = true;
          status_[i] = entry.status;
        }
        return true;
      },
      nullptr, "no netmail posted");
}

bool ListedNodes::reaches(uint64_t key, std::string_view node) const {
  if (everyone) return true;
  auto at = std::ranges::lower_bound(nodes_, node_of(key));
  size_t i = static_cast<size_t>(at - nodes_.begin());
  // A node the nodelist does not list, or lists as Down, would only have
  // its netmail bounced by the tosser.
  if (at == nodes_.end() || *at != node_of(key) || !listed_[i]) {
    report_no_netmail(node, "the nodelist does not list it");
    return false;
  }
  if (status_[i] == NodeStatus::kDown) {
    report_no_netmail(node, "the nodelist lists it as Down");
    return false;
  }
  return true;
}

// The nodes a run of G posts to, as address_key()s, sorted, and those of
// them that netmail.log says were sent their bill for the date already.
struct MailPlan {
  std::vector<uint64_t> nodes;
  std::vector<uint64_t> repeats;
};

// Goes through the node numbers of |billed| in order and plans a message
// for each node whose receipts are all in place, at its last record:
// saying, there, why a node gets none.
bool plan_mail(const BilledRecords& billed, const FidoAddress& own,
               const ListedNodes& listed, const std::vector<uint64_t>& sent,
               MailPlan* plan) {
  NodeGroups::Countdown countdown(*billed.groups);
  std::unordered_map<uint64_t, bool> all_written;  // nodes of several records
  const std::vector<bool>& written = *billed.written;
  size_t index = 0;
  LineReader in(billed.db, billed.size);
  for_each_node_number(in, [&](std::string_view node) {
    bool in_place = index < written.size() && written[index];
    ++index;
    FidoAddress to;
    if (!parse_node_number(node, &to)) {
      if (countdown.last_of_text(node) && in_place) {
        report_no_netmail(node, "it is not a FidoNet address");
      }
      return true;
    }
    uint64_t key = address_key(to);
    if (billed.groups->records_of_address(key) > 1) {
      auto [at, first] = all_written.try_emplace(key, true);
      at->second = at->second && in_place;
      if (!countdown.last_of_address(key)) return true;
      in_place = at->second;
      all_written.erase(at);
    }
    // A node whose receipt failed was told of then.
    if (!in_place) return true;
    if (key == address_key(own)) {
      // Its bill would come back into this very netmail area.
      report_no_netmail(node, "it is this system's own address");
    } else if (listed.reaches(key, node)) {
      plan->nodes.push_back(key);
      if (contains(sent, key)) plan->repeats.push_back(key);
    }
    return true;
  });
  if (in.error() != 0) {
    report_error(kDatabaseFile, in.error(), "no netmail posted");
    return false;
  }
  std::ranges::sort(plan->nodes);
  std::ranges::sort(plan->repeats);
  return true;
}

// "K of these N bills were sent as netmail for DATE already", in the
// words a count of one needs, and the rest of the line for |one| and for
// |many|.
std::string sent_already(size_t repeats, size_t count, std::string_view date,
                         std::string_view one, std::string_view many) {
  std::string when = "sent as netmail for " + std::string(date) + " already";
  if (count == 1) return "the bill was " + when + std::string(one);
  return group_digits(repeats) + " of these " + group_digits(count) +
         (repeats == 1 ? " bills was " : " bills were ") + when +
         std::string(repeats == 1 ? one : many);
}

// |keys| without those in |gone|; both sorted.
std::vector<uint64_t> without(const std::vector<uint64_t>& keys,
                              const std::vector<uint64_t>& gone) {
  std::vector<uint64_t> rest;
  std::ranges::set_difference(keys, gone, std::back_inserter(rest));
  return rest;
}

// Reads the addresses netmail.log says were sent their bill for |date|.
// A missing log has none. False after reporting a failure.
bool read_sent(NetmailLog* log, const std::string& path, std::string_view date,
               bool to_post, std::vector<uint64_t>* sent) {
  int err = to_post ? log->open_to_post(path) : log->open_to_read(path);
  if (err == ENOENT && !to_post) return true;
  if (err == 0) err = log->read_sent(date, sent);
  if (err != 0) report_error(path, err, "no netmail posted");
  return err == 0;
}

// |text| with every "%date" made |date|.
std::string with_date(std::string_view text, std::string_view date) {
  std::string out;
  for (size_t at; (at = text.find("%date")) != std::string_view::npos;) {
    out.append(text.substr(0, at)).append(date);
    text.remove_prefix(at + 5);
  }
  return out.append(text);
}

// Takes back the message at |path|, which the log could not record: sent
// unrecorded, it would be sent again by the next G.
void take_back(const std::string& path, const std::string& directory) {
  remove_file(path.c_str());
  sync_directory(directory.c_str());
}

// Posts the bill of each node of |nodes| as netmail, at the node's last
// record: one message with the rows of all its records. Returns how many
// were posted.
size_t post_receipts(const NetmailSettings& settings,
                     const BilledRecords& billed,
                     const std::vector<uint64_t>& nodes,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     NetmailLog* log) {
  NetmailPoster poster(settings.directory);
  std::string place;
  if (int err = poster.open(&place); err != 0) {
    report_error(place, err, "no netmail posted");
    return 0;
  }
  if (!poster.leftover_kept().empty()) report_leftover_kept(poster);
  NetmailMessage message;
  message.from = settings.address;
  message.from_name = settings.name;
  message.subject = with_date(settings.subject, current_date);
  message.written = time(nullptr);
  message.attributes |= settings.attributes;
  message.serial = first_message_serial();
  NodeGroups::Countdown countdown(*billed.groups);
  // The rows of the earlier records of nodes with several, until the last.
  std::unordered_map<uint64_t, std::vector<KeptRow>> earlier;
  size_t posted = 0;
  LineReader in(billed.db, billed.size);
  node_record record;
  while (read_record(in, &record)) {
    FidoAddress to;
    if (!parse_node_number(record.node_number, &to)) continue;
    uint64_t key = address_key(to);
    bool last = countdown.last_of_address(key);
    if (!contains(nodes, key)) continue;
    if (!last) {
      earlier[key].emplace_back(record);
      continue;
    }
    std::vector<KeptRow> rows;
    if (auto kept = earlier.find(key); kept != earlier.end()) {
      rows = std::move(kept->second);
      earlier.erase(kept);
    }
    std::string text =
        render_receipt(template_lines, record, current_date, node_width, rows);
    message.to = to;
    message.to_name = record.sysop_name;
    message.text = text;
    uint32_t number;
    std::string path;
    std::string stopped =
        "stopped, " + count_of(posted, "message", "messages") + " posted";
    if (int err = poster.post(format_stored_message(message), &number, &path);
        err != 0) {
      report_error(path, err, stopped);
      break;
    }
    if (int err = log->record(current_date, to, number, message_id(message));
        err != 0) {
      take_back(path, settings.directory);
      report_error(log->path(), err, stopped);
      break;
    }
    ++posted;
    ++message.serial;
  }
  if (in.error() != 0) report_error(kDatabaseFile, in.error());
  return posted;
}

}  // namespace

size_t mail_receipts(const Settings& settings, const BilledRecords& billed,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     const NetmailQuestions& ask) {
  const NetmailSettings& netmail = *settings.netmail;
  ListedNodes listed;
  if (!settings.nodelist_file.empty() &&
      !listed.read(settings.nodelist_file, billed.groups->addresses())) {
    return 0;  // no list to go by: the tosser would bounce some of them
  }
  std::string log_path = locate_database().beside(kNetmailLogFile);
  std::vector<uint64_t> sent;
  {
    NetmailLog log;
    if (!read_sent(&log, log_path, current_date, false, &sent)) return 0;
  }
  MailPlan plan;
  if (!plan_mail(billed, netmail.address, listed, sent, &plan)) return 0;
  std::vector<uint64_t> nodes = plan.nodes;
  if (!plan.repeats.empty()) {
    size_t repeats = plan.repeats.size();
    size_t count = plan.nodes.size();
    if (ask.send_again) {
      if (!ask.send_again(repeats, count, current_date)) {
        nodes = without(nodes, plan.repeats);
      }
    } else {
      notice(sent_already(repeats, count, current_date,
                          "; it is not sent again",
                          "; they are not sent again"));
      nodes = without(nodes, plan.repeats);
    }
  }
  if (nodes.empty() || (ask.confirm && !ask.confirm(nodes.size()))) return 0;
  // The log is this copy's alone from here to the last message: another
  // copy's G waits, and then finds what this one sent.
  NetmailLog log;
  std::vector<uint64_t> sent_now;
  if (!read_sent(&log, log_path, current_date, true, &sent_now)) return 0;
  std::vector<uint64_t> meanwhile = without(sent_now, sent);
  std::vector<uint64_t> rest = without(nodes, meanwhile);
  if (rest.size() < nodes.size()) {
    notice(count_of(nodes.size() - rest.size(), "bill was", "bills were") +
           " sent as netmail for " + std::string(current_date) +
           " meanwhile, by another copy of vexlor, and not again");
  }
  return post_receipts(netmail, billed, rest, template_lines, current_date,
                       node_width, &log);
}
