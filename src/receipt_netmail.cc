#include "receipt_netmail.h"

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "errors.h"
#include "fido_address.h"
#include "netmail.h"
#include "nodelist.h"
#include "progress.h"
#include "receipt_template.h"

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

// Whether G posts netmail to |to|, the address of the node |node|; the
// notice for one it does not is the filter's.
using NetmailFilter =
    std::function<bool(const FidoAddress& to, std::string_view node)>;

bool every_address(const FidoAddress& /*to*/, std::string_view /*node*/) {
  return true;
}

// The node of |address|, points going by their node, as a number.
uint64_t node_key(const FidoAddress& address) {
  return uint64_t{address.zone} << 32 | uint64_t{address.net} << 16 |
         address.node;
}

// The nodelist's status of each node that |records| would post to. False
// when the list cannot be read (reported).
bool nodelist_statuses(const std::string& nodelist,
                       const std::vector<node_record>& records,
                       std::unordered_map<uint64_t, NodeStatus>* statuses) {
  std::unordered_set<uint64_t> wanted;
  for (const node_record& record : records) {
    FidoAddress address;
    if (parse_node_number(record.node_number, &address)) {
      wanted.insert(node_key(address));
    }
  }
  return scan_nodelist(nodelist, [&](const NodelistEntry& entry) {
    uint64_t key = node_key(entry.address);
    if (entry.address.point == 0 && wanted.contains(key)) {
      (*statuses)[key] = entry.status;
    }
    return true;
  });
}

// A node the nodelist does not list, or lists as Down, would only have
// its netmail bounced by the tosser.
bool listed_and_up(const std::unordered_map<uint64_t, NodeStatus>& statuses,
                   const FidoAddress& to, std::string_view node) {
  auto found = statuses.find(node_key(to));
  if (found == statuses.end()) {
    report_no_netmail(node, "the nodelist does not list it");
    return false;
  }
  if (found->second == NodeStatus::kDown) {
    report_no_netmail(node, "the nodelist lists it as Down");
    return false;
  }
  return true;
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

// Posts the receipt of each record as netmail to its node. Returns how
// many were posted.
size_t post_receipts(const NetmailSettings& settings,
                     const std::vector<node_record>& records,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     const NetmailFilter& reaches,
                     const NetmailConfirm& confirm) {
  std::vector<std::pair<const node_record*, FidoAddress>> mail;
  for (const node_record& record : records) {
    FidoAddress to;
    if (!parse_node_number(record.node_number, &to)) {
      report_no_netmail(record.node_number, "it is not a FidoNet address");
    } else if (reaches(to, record.node_number)) {
      mail.emplace_back(&record, to);
    }
  }
  if (mail.empty() || (confirm && !confirm(mail.size()))) return 0;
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
  size_t posted = 0;
  for (const auto& [record, to] : mail) {
    std::string text =
        render_receipt(template_lines, *record, current_date, node_width);
    message.to = to;
    message.to_name = record->sysop_name;
    message.text = text;
    uint32_t number;
    std::string path;
    if (int err = poster.post(format_stored_message(message), &number, &path);
        err != 0) {
      report_error(
          path, err,
          "stopped, " + count_of(posted, "message", "messages") + " posted");
      break;
    }
    ++posted;
    ++message.serial;
  }
  return posted;
}

}  // namespace

size_t mail_receipts(const Settings& settings,
                     const std::vector<node_record>& records,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     const NetmailConfirm& confirm) {
  // Without a list to go by, or one that cannot be read, every node is
  // posted to: the tosser is the judge then.
  NetmailFilter reaches = every_address;
  std::unordered_map<uint64_t, NodeStatus> statuses;
  if (!settings.nodelist_file.empty() &&
      nodelist_statuses(settings.nodelist_file, records, &statuses)) {
    reaches = [&](const FidoAddress& to, std::string_view node) {
      return listed_and_up(statuses, to, node);
    };
  }
  return post_receipts(*settings.netmail, records, template_lines, current_date,
                       node_width, reaches, confirm);
}
