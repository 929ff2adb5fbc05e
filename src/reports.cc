// The answers a coordinator asks for each month: history, money received,
// arrears.

#include "reports.h"

#include <ctype.h>
#include <errno.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "answer_checks.h"
#include "billing.h"
#include "database.h"
#include "errors.h"
#include "numbers.h"
#include "platform.h"
#include "utf8.h"

namespace {

// Text as the screen may show it: control characters visible on a
// terminal, as the menu's screens show them.
class Screen {
 public:
  // Whether the output is a terminal is decided once, from the stream's descriptor, when the
  // Screen is made.
  explicit Screen(FILE* out)
      : out_(out), terminal_(is_terminal(stream_descriptor(out))) {}

  std::string shown(std::string_view text) const {
    return terminal_ ? visible_controls(text) : std::string(text);
  }

  // Writes |lines|, their columns padded to the widest; the last column
  // of each is not padded. Then |total| on a line of its own.
  int write(const std::vector<std::vector<std::string>>& lines,
            const std::vector<bool>& right_aligned, const std::string& total) {
    // Lines may have different lengths; |widths| grows to the longest, and each entry is the
    // widest display width in that column, so "Олег" counts four wide, not eight bytes.
    std::vector<size_t> widths;
    for (const auto& line : lines) {
      widths.resize(std::max(widths.size(), line.size()), 0);
      for (size_t i = 0; i < line.size(); ++i) {
        widths[i] = std::max(widths[i], utf8_width(line[i]));
      }
    }
    std::string text;
    for (const auto& line : lines) {
      for (size_t i = 0; i < line.size(); ++i) {
        // Right-aligned cells get the padding before the text, left ones after it, except the last
        // cell of a line. For example, in a column seven wide, "$25.00" gets one blank in front.
        size_t pad = widths[i] - utf8_width(line[i]);
        bool right = i < right_aligned.size() && right_aligned[i];
        if (i > 0) text += "  ";
        if (right) text.append(pad, ' ');
        text += line[i];
        if (!right && i + 1 < line.size()) text.append(pad, ' ');
      }
      text += '\n';
    }
    text += total;
    text += '\n';
    // fwrite's count is not checked; a failed write is caught by fflush and ferror instead, with
    // EIO reported when errno is zero.
    fwrite(text.data(), 1, text.size(), out_);
    if (fflush(out_) == 0 && !ferror(out_)) return 0;
    report_error("standard output", errno != 0 ? errno : EIO);
    return 2;
  }

 private:
  FILE* out_;
  bool terminal_;
};

std::string count_of(size_t count, std::string_view one,
                     std::string_view many) {
  // Any count but 1 takes the plural, zero included: "0 payments".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The year and month of a journal's date, "2026-12-05" or "2026/12/05".
std::string month_of(std::string_view date) {
  // Too short a date, or no digit where the month starts, yields an empty string. The separator at
  // index 4 becomes '-', so "2027/01/02" gives "2027-01" and matches a YYYY-MM month.
  if (date.size() < 7 || !isdigit(static_cast<unsigned char>(date[5]))) {
    return {};
  }
  std::string month(date.substr(0, 7));
  month[4] = '-';
  return month;
}

// The node of a transaction: its tag, or what follows "nodes:" in its
// account.
std::string node_of(const JournalEntry& entry) {
  std::string_view tag = entry.tag("node");
  if (!tag.empty()) return std::string(tag);
  // Without a node tag, the first posting whose account begins with the prefix names the node;
  // rfind at position 0 is a prefix test. With neither, the node is empty.
  auto node =
      std::find_if(entry.postings.begin(), entry.postings.end(),
                   [](const JournalPosting& posting) {
                     return posting.account.rfind(kNodeAccountPrefix, 0) == 0;
                   });
  if (node == entry.postings.end()) return {};
  return node->account.substr(kNodeAccountPrefix.size());
}

// Sets |*sum| to what |entry| posts to |account|. False when it posts
// nothing there.
bool posted_to(const JournalEntry& entry, std::string_view account,
               Cents* sum) {
  *sum = 0;
  // |posted| tells a transaction that never touches |account| from one whose postings there sum to
  // zero. Each amount comes from amount_of, so a posting written without an amount still counts,
  // as the test journal's last entry shows.
  bool posted = false;
  for (size_t i = 0; i < entry.postings.size(); ++i) {
    if (entry.postings[i].account != account) continue;
    posted = true;
    *sum += entry.amount_of(i);
  }
  return posted;
}

}  // namespace

int print_history(const Books& books, std::string_view node, FILE* out) {
  Screen screen(out);
  std::string account = node_account(node);
  std::vector<std::vector<std::string>> lines;
  Cents total = 0;
  JournalEnd end;
  int err = read_journal(
      books.payments(),
      [&](const JournalEntry& entry) {
        Cents paid;
        if (!posted_to(entry, account, &paid)) return;
        // A payment posts a negative amount to the node's account, so the sign is turned. A refund
        // posting $15.00 to the node shows as $-15.00, and the running total drops from $40.00 to
        // $25.00.
        paid = -paid;
        total += paid;
        lines.push_back({screen.shown(entry.date), format_dollars(paid),
                         screen.shown(entry.description),
                         "paid " + format_dollars(total)});
      },
      &end);
  // On a read error the lines gathered so far are dropped, and nothing is written.
  if (err != 0) {
    report_error(books.payments(), err);
    return 2;
  }
  return screen.write(lines, {false, true, false, false},
                      count_of(lines.size(), "transaction", "transactions") +
                          ", " + format_dollars(total) + " paid in all");
}

bool is_month(std::string_view text) {
  // The size rule rejects "2026-1" and "2026-12-01"; appending "-01" lets the calendar-date check
  // judge the year and month.
  return text.size() == 7 && is_calendar_date(std::string(text) + "-01");
}

int print_received(const Books& books, std::string_view month, FILE* out) {
  Screen screen(out);
  std::vector<std::vector<std::string>> lines;
  Cents total = 0;
  JournalEnd end;
  int err = read_journal(
      books.payments(),
      [&](const JournalEntry& entry) {
        if (month_of(entry.date) != month) return;
        Cents received;
        // Only transactions with a cash posting count, and a refund counts as a negative amount
        // received.
        if (!posted_to(entry, kCashAccount, &received)) return;
        total += received;
        lines.push_back({screen.shown(entry.date), screen.shown(node_of(entry)),
                         format_dollars(received),
                         screen.shown(entry.description)});
      },
      &end);
  if (err != 0) {
    report_error(books.payments(), err);
    return 2;
  }
  return screen.write(lines, {false, false, true, false},
                      count_of(lines.size(), "payment", "payments") + ", " +
                          format_dollars(total) + " received in " +
                          std::string(month));
}

int print_arrears(FILE* db, int64_t size, int months, std::string_view today,
                  FILE* out) {
  Screen screen(out);
  struct Node {
    std::string number;
    std::string sysop;
    std::string bbs;
    Cents balance = 0;
    bool money = true;  // every record's balance is an amount
  };
  std::vector<Node> nodes;
  std::map<std::string, size_t> index;
  node_record record;
  std::unique_ptr<LineReader> in;
  // A null |db| leaves |in| null, so no record is read and the report lists no nodes.
  if (db != nullptr) in = std::make_unique<LineReader>(db, size);
  while (in != nullptr && read_record(*in, &record)) {
    // |index| maps a node number to its place in |nodes|, so a node keeps the sysop and BBS of its
    // first record, and nodes stay in file order.
    auto [it, added] = index.emplace(record.node_number, nodes.size());
    if (added) {
      nodes.push_back({record.node_number, record.sysop_name, record.bbs_name});
    }
    Node& node = nodes[it->second];
    Cents cents = 0;
    // shown_cents runs before the && so each record is tried. One record whose balance is not an
    // amount, such as "nan", marks the node, and it is left out below.
    node.money = shown_cents(balance(record, today), &cents) && node.money;
    node.balance += cents;
  }
  if (in != nullptr && in->error() != 0) {
    report_error(kDatabaseFile, in->error());
    return 2;
  }
  // The threshold in cents, at or below which a node is listed. For example, with a fee of 5 and 2
  // months, it is -1000, and a balance of -1250 qualifies.
  Cents owing = -100LL * monthly_fee * months;
  std::vector<const Node*> behind;
  for (const Node& node : nodes) {
    if (node.money && node.balance <= owing) behind.push_back(&node);
  }
  // Ascending balance puts the most owed first, and the stable sort keeps nodes with equal
  // balances in file order.
  std::stable_sort(
      behind.begin(), behind.end(),
      [](const Node* a, const Node* b) { return a->balance < b->balance; });
  std::vector<std::vector<std::string>> lines;
  Cents total = 0;
  for (const Node* node : behind) {
    total += node->balance;
    // Integer division drops a part month: with a 500-cent fee, a balance of -1250 gives 2 months
    // behind.
    Cents fees = -node->balance / (100LL * monthly_fee);
    lines.push_back(
        {screen.shown(node->number), screen.shown(node->sysop),
         screen.shown(node->bbs), format_dollars(node->balance),
         count_of(static_cast<size_t>(fees), "month behind", "months behind")});
  }
  // The total is negated, so the money owed shows as positive.
  return screen.write(lines, {false, false, false, true, true},
                      count_of(lines.size(), "node", "nodes") + " owing " +
                          format_dollars(-total) + " in all");
}
