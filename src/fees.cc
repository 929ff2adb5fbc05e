// fees.journal: the monthly fees of every node, as the table counts them.

#include "fees.h"

#include <errno.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "hashing.h"
#include "journal.h"
#include "numbers.h"
#include "output_file.h"
#include "platform.h"
#include "text_file.h"

namespace {

constexpr Cents kFeeCents = Cents{monthly_fee} * 100;
constexpr std::string_view kKeyLabel = "; key: ";

// The month of a clean date text YYYY-MM-DD, as year * 12 + month - 1.
int month_index(std::string_view date) {
  return leading_integer(date.substr(0, 4)) * 12 +
         leading_integer(date.substr(5, 2)) - 1;
}

// "YYYY-MM-01" of the month |index|.
std::string first_of_month(int index) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-01", index / 12, index % 12 + 1);
  return text;
}

// What the fees journal charges one account.
struct AccountFees {
  std::string account;
  Cents lumped = 0;
  Cents credit = 0;
  Cents rounding = 0;
  bool monthly = false;  // billed a fee a month from some month on
};

// The fees of every record, by account.
struct FeeBook {
  std::vector<AccountFees> accounts;  // sorted by account
  // (first month, account index) of each record billed by the month.
  std::vector<std::pair<int, uint32_t>> starts;
};

// Gathers |records| into a FeeBook, and their key.
int gather(const RecordSource& records, std::string_view today, FeeBook* book,
           uint64_t* key) {
  std::vector<std::pair<std::string, RecordFees>> rows;
  FeesKey fees_key;
  int err = records([&](const RowFields& row) {
    RecordFees fees = record_fees(row, today);
    std::string account = node_account(row.node_number);
    fees_key.add(account, fees);
    rows.emplace_back(std::move(account), fees);
  });
  if (err != 0) return err;
  *key = fees_key.value(today);
  std::vector<std::string> names(rows.size());
  std::transform(rows.begin(), rows.end(), names.begin(),
                 [](const auto& row) { return row.first; });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  book->accounts.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    book->accounts[i].account = std::move(names[i]);
  }
  for (const auto& [account, fees] : rows) {
    auto it =
        std::lower_bound(book->accounts.begin(), book->accounts.end(), account,
                         [](const AccountFees& a, const std::string& name) {
                           return a.account < name;
                         });
    it->rounding += fees.rounding;
    if (fees.owed < 0) {
      it->credit += kFeeCents * fees.owed;  // negative: owed less
    } else if (fees.lumped) {
      it->lumped += kFeeCents * fees.owed;
    } else if (fees.owed > 0) {
      it->monthly = true;
      book->starts.emplace_back(
          fees.first_month, static_cast<uint32_t>(it - book->accounts.begin()));
    }
  }
  std::sort(book->starts.begin(), book->starts.end());
  return 0;
}

void write_posting(BlockWriter* out, std::string_view account, Cents cents) {
  std::string* text = out->buffer();
  text->append("    ");
  text->append(account);
  text->append("  ");
  append_dollars(text, cents);
  text->push_back('\n');
  out->append({});
}

void write_header(BlockWriter* out, std::string_view date,
                  std::string_view description) {
  out->append(date);
  out->append(" * ");
  out->append(description);
  out->append("\n");
}

void write_fees_total(BlockWriter* out, Cents total) {
  write_posting(out, kFeesAccount, -total);
  out->append("\n");
}

// Counts in |count| the starts of billing from book.starts[*next] on that
// fall in or before |month|, and merges the accounts they bring in for the
// first time into |active|, which stays sorted.
void join_accounts(const FeeBook& book, int month, size_t* next,
                   std::vector<uint32_t>* count,
                   std::vector<uint32_t>* active) {
  std::vector<uint32_t> joined;
  for (; *next < book.starts.size() && book.starts[*next].first <= month;
       ++*next) {
    uint32_t a = book.starts[*next].second;
    if ((*count)[a]++ == 0) joined.push_back(a);
  }
  if (joined.empty()) return;
  std::sort(joined.begin(), joined.end());
  std::vector<uint32_t> merged;
  merged.reserve(active->size() + joined.size());
  std::merge(active->begin(), active->end(), joined.begin(), joined.end(),
             std::back_inserter(merged));
  active->swap(merged);
}

// The postings of the current month: every account, $0.00 where it has
// no fee and nothing else in the books, so that every node of the
// database has an account there. Returns their sum.
Cents write_current_fees(BlockWriter* out, const FeeBook& book,
                         const std::vector<uint32_t>& count) {
  Cents total = 0;
  for (uint32_t a = 0; a < book.accounts.size(); ++a) {
    const AccountFees& fees = book.accounts[a];
    if (count[a] == 0 &&
        (fees.lumped != 0 || fees.credit != 0 || fees.rounding != 0)) {
      continue;
    }
    write_posting(out, fees.account, kFeeCents * count[a]);
    total += kFeeCents * count[a];
  }
  return total;
}

// The monthly fees, a transaction a month up to |current|.
void write_monthly(BlockWriter* out, const FeeBook& book, int current) {
  std::vector<uint32_t> count(book.accounts.size(), 0);
  std::vector<uint32_t> active;  // accounts billed so far, sorted
  size_t next = 0;
  int first = book.starts.empty() ? current : book.starts.front().first;
  for (int month = std::min(first, current); month <= current; ++month) {
    join_accounts(book, month, &next, &count, &active);
    bool last = month == current;
    if (active.empty() && !last) continue;
    write_header(out, first_of_month(month), "monthly fees");
    Cents total = 0;
    if (last) {
      total = write_current_fees(out, book, count);
    } else {
      for (uint32_t a : active) {
        write_posting(out, book.accounts[a].account, kFeeCents * count[a]);
        total += kFeeCents * count[a];
      }
    }
    write_fees_total(out, total);
  }
}

// One transaction in the current month of what |part| gives each account,
// when any is not 0.
void write_adjustment(BlockWriter* out, const FeeBook& book,
                      std::string_view date, std::string_view description,
                      Cents AccountFees::*part) {
  bool any = std::any_of(book.accounts.begin(), book.accounts.end(),
                         [&](const AccountFees& a) { return a.*part != 0; });
  if (!any) return;
  write_header(out, date, description);
  Cents total = 0;
  for (const AccountFees& fees : book.accounts) {
    if (fees.*part == 0) continue;
    write_posting(out, fees.account, fees.*part);
    total += fees.*part;
  }
  write_fees_total(out, total);
}

void write_fees(BlockWriter* out, const FeeBook& book, std::string_view today,
                uint64_t key) {
  int current = month_index(today);
  std::string date = first_of_month(current);
  char line[64];
  snprintf(line, sizeof line, "%016" PRIx64, key);
  out->append(
      "; The monthly fees as the table counts them, through " +
      date.substr(0, 7) +
      ".\n"
      "; vexlor writes this file anew whenever node_db.dbt or the month\n"
      "; changes: edits here are lost.\n");
  out->append(kKeyLabel);
  out->append(line);
  out->append("\n\n");
  if (book.accounts.empty()) return;
  write_monthly(out, book, current);
  write_adjustment(out, book, date,
                   "fees of the months since a date paid before " +
                       std::to_string(kFirstBilledYear),
                   &AccountFees::lumped);
  write_adjustment(out, book, date, "credit for months paid ahead",
                   &AccountFees::credit);
  write_adjustment(out, book, date, "rounding to the cents the table shows",
                   &AccountFees::rounding);
}

}  // namespace

RecordFees record_fees(const RowFields& row, std::string_view today) {
  RecordFees fees;
  fees.owed = -months_paid_ahead(today, row.date_paid);
  if (fees.owed > 0) {
    fees.first_month = month_index(today) - fees.owed + 1;
    fees.lumped = fees.first_month < kFirstBilledYear * 12;
  }
  // The usual amount needs no rounding: the table shows it exactly.
  Cents exact;
  if (exact_cents(row.amount_paid, &exact)) return fees;
  double amount = leading_decimal(row.amount_paid);
  Cents shown;
  if (fabs(amount) < kMaxBookedDollars &&
      shown_cents(balance(row, today), &shown)) {
    fees.rounding = paid_cents(row.amount_paid) - shown - kFeeCents * fees.owed;
  }
  return fees;
}

void FeesKey::add(std::string_view account, const RecordFees& fees) {
  add_hashed(hash_text(account), fees);
}

void FeesKey::add_hashed(uint64_t account_hash, const RecordFees& fees) {
  uint64_t months = static_cast<uint32_t>(fees.owed) |
                    static_cast<uint64_t>(static_cast<uint32_t>(
                        fees.owed > 0 && !fees.lumped ? fees.first_month : 0))
                        << 32;
  uint64_t rest =
      static_cast<uint64_t>(fees.rounding) * 2 + (fees.lumped ? 1 : 0);
  sum_ += mix64(account_hash ^ mix64(months ^ rest * 0x9e3779b97f4a7c15ull));
}

uint64_t FeesKey::value(std::string_view today) const {
  // The format's version too: a program that writes the file otherwise
  // must not take an older one for current.
  return mix64(sum_ ^ hash_text("fees 1 " + std::string(today.substr(0, 7))));
}

int read_fees_key(const std::string& path, uint64_t* key) {
  int fd;
  if (int err = open_regular_file(path.c_str(), kOpenRead, &fd); err != 0) {
    return err;
  }
  char head[512];
  size_t got = 0;
  int err = read_file_at(fd, head, sizeof head, 0, &got);
  close_file(fd);
  if (err != 0) return err;
  std::string_view text(head, got);
  size_t at = text.find(std::string("\n") + std::string(kKeyLabel));
  if (at == std::string::npos) return EINVAL;
  std::string_view hex = text.substr(at + 1 + kKeyLabel.size());
  uint64_t value = 0;
  size_t digits = 0;
  for (; digits < hex.size() && digits < 16; ++digits) {
    char c = hex[digits];
    int nibble = c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                        : -1;
    if (nibble < 0) break;
    value = value << 4 | static_cast<uint64_t>(nibble);
  }
  if (digits != 16) return EINVAL;
  *key = value;
  return 0;
}

int compute_fees_key(const RecordSource& records, std::string_view today,
                     uint64_t* key) {
  FeesKey fees_key;
  int err = records([&](const RowFields& row) {
    fees_key.add(node_account(row.node_number), record_fees(row, today));
  });
  if (err == 0) *key = fees_key.value(today);
  return err;
}

int write_fees_journal(const std::string& path, std::string_view today,
                       const RecordSource& records, bool* write_failed,
                       bool* at_target) {
  *write_failed = *at_target = false;
  FeeBook book;
  uint64_t key;
  if (int err = gather(records, today, &book, &key); err != 0) return err;
  int err = replace_file(
      path, [&](BlockWriter* out) { write_fees(out, book, today, key); },
      at_target);
  *write_failed = err != 0;
  return err;
}
