// The books: the journals kept beside the database, opened, checked and
// repaired.

#include "books.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <unordered_map>
#include <utility>

#include "db_lock.h"
#include "errors.h"
#include "hashing.h"
#include "output_file.h"
#include "platform.h"

namespace {

constexpr char kNotChecked[] = "the books were not checked";

std::string payment_description(Cents paid, std::string_view note) {
  std::string text = journal_description(note);
  if (paid >= 0) return text.empty() ? "payment" : text;
  return text.empty() ? "refund or correction"
                      : "refund or correction: " + text;
}

// A transaction of the node of |record|, dated |date|.
Transaction node_transaction(const node_record& record, std::string_view date,
                             int64_t* number) {
  Transaction t;
  t.date = date;
  t.number = (*number)++;
  t.node = journal_tag_value(record.node_number);
  t.sysop = journal_tag_value(record.sysop_name);
  t.account = node_account(record.node_number);
  return t;
}

// The records removed, one closing for each account, in the order the
// accounts first come.
void append_closings(std::string* text,
                     const std::vector<RecordChange>& changes,
                     std::string_view date, int64_t* number) {
  std::vector<std::pair<const node_record*, Cents>> closings;
  std::unordered_map<std::string, size_t> index;
  for (const RecordChange& change : changes) {
    if (change.after != nullptr) continue;
    std::string account = node_account(change.before->node_number);
    auto [it, added] = index.emplace(account, closings.size());
    if (added) closings.emplace_back(change.before, 0);
    closings[it->second].second += paid_cents(change.before->amount_paid);
  }
  for (const auto& [record, paid] : closings) {
    if (paid == 0) continue;
    Transaction t = node_transaction(*record, date, number);
    t.description = "node removed";
    t.paid = -paid;
    t.other = kRemovedAccount;
    append_transaction(text, t);
  }
}

// The hash of an account in the check sums of read_differences().
uint64_t account_hash(std::string_view account) { return hash_text(account); }

// Runs task(0) here and the other |count| - 1 tasks on threads of their
// own, all at once; returns the first failure, in the tasks' order, once
// every one is done.
int all_at_once(size_t count, const std::function<int(size_t)>& task) {
  std::vector<std::future<int>> later;
  for (size_t i = 1; i < count; ++i) {
    later.push_back(start_in_background([&task, i] { return task(i); }));
  }
  int err = count > 0 ? task(0) : 0;
  for (std::future<int>& done : later) {
    int task_err = done.get();
    if (err == 0) err = task_err;
  }
  return err;
}

// Cuts [0, size) into at most |most| parts of |part_bytes| or more, for
// reading at once: sets |*cuts| to 0, each cut where |start_from| puts the
// first place a part may start at or after an even cut, and |size|. A
// cut that |start_from| finds nowhere inside is left out.
int cut_in_parts(
    int64_t size, int64_t part_bytes, size_t most,
    const std::function<int(int64_t near, int64_t* at)>& start_from,
    std::vector<int64_t>* cuts) {
  auto parts = static_cast<int64_t>(
      std::clamp<int64_t>(size / std::max<int64_t>(part_bytes, 1), 1,
                          static_cast<int64_t>(std::max<size_t>(most, 1))));
  *cuts = {0};
  for (int64_t i = 1; i < parts; ++i) {
    int64_t at = -1;
    if (int err = start_from(size / parts * i, &at); err != 0) return err;
    if (at > cuts->back() && at < size) cuts->push_back(at);
  }
  cuts->push_back(size);
  return 0;
}

// What the journal and the database say a node paid.
struct NodeSums {
  Cents journal = 0;
  Cents database = 0;
  std::string node;  // its node number, as the database or a tag has it
  std::string sysop;
  bool in_database = false;
};

// Both files read once: a check sum over the node accounts of the
// journal's postings and the database's amounts paid (0 when they
// agree), the fees' key, and how the journal ends.
struct QuickCheck {
  uint64_t sum = 0;
  uint64_t fees_key = 0;
  JournalEnd end;
};

// Adds the node postings of the bytes [begin, end) of the journal |path|
// to |*sum|. False, with |*plain| set to false, at a line of another form
// than ours.
int quick_sum(const std::string& path, int64_t begin, int64_t end,
              uint64_t* sum, bool* plain) {
  // Summed here and stored once: the parts' sums lie side by side, and
  // threads writing one cache line slow each other down.
  uint64_t local = 0;
  int err = scan_node_postings(
      path, begin, end,
      [&local](std::string_view account, Cents amount) {
        local += account_hash(account) * static_cast<uint64_t>(amount);
      },
      plain);
  *sum += local;
  return err;
}

// Adds the node postings of the journal to |*sum| and sets |*end|. A
// large journal is read in parts at once, each from a transaction's start.
int sum_journal(const std::string& path, uint64_t* sum, JournalEnd* end) {
  auto add = [&](std::string_view account, Cents amount) {
    *sum += account_hash(account) * static_cast<uint64_t>(amount);
  };
  int err = read_journal_end(path, end);
  if (err != 0) return err;
  constexpr int64_t kPartBytes = 4 << 20;
  constexpr size_t kMostParts = 4;
  std::vector<int64_t> cuts;
  err = cut_in_parts(
      end->whole_size, kPartBytes, kMostParts,
      [&](int64_t near, int64_t* at) {
        return transaction_near(path, near, at);
      },
      &cuts);
  if (err != 0) return err;
  struct Part {
    uint64_t sum = 0;
    bool plain = false;
  };
  std::vector<Part> done(cuts.size() - 1);
  err = all_at_once(done.size(), [&](size_t i) {
    return quick_sum(path, cuts[i], cuts[i + 1], &done[i].sum, &done[i].plain);
  });
  bool plain = true;
  for (const Part& part : done) {
    *sum += part.sum;
    plain = plain && part.plain;
  }
  if (err != 0 || plain) return err;
  // A line of another form than ours: the whole reader, slower.
  *sum = 0;
  return read_journal(
      path,
      [&](const JournalEntry& entry) {
        for (size_t i = 0; i < entry.postings.size(); ++i) {
          const std::string& account = entry.postings[i].account;
          if (account.compare(0, kNodeAccountPrefix.size(),
                              kNodeAccountPrefix) == 0) {
            add(account, entry.amount_of(i));
          }
        }
      },
      end);
}

// The key and check sum of the database's side, for one run of records.
struct DatabaseSums {
  uint64_t sum = 0;
  FeesKey fees;
};

int sum_database(const RecordSource& records, std::string_view today,
                 DatabaseSums* sums) {
  // Summed here and stored once: the runs' sums lie side by side, and
  // threads writing one cache line slow each other down.
  DatabaseSums local;
  std::string account;
  int err = records([&](const RowFields& row) {
    assign_node_account(&account, row.node_number);
    uint64_t hash = account_hash(account);
    // The journal has -paid.
    local.sum += hash * static_cast<uint64_t>(paid_cents(row.amount_paid));
    local.fees.add_hashed(hash, record_fees(row, today));
  });
  *sums = local;
  return err;
}

int quick_check(const Books& books, const std::vector<RecordSource>& runs,
                std::string_view today, QuickCheck* check) {
  // The journal on this thread while the database's runs are read on
  // threads of their own: every start waits for all.
  std::vector<DatabaseSums> sums(runs.size());
  uint64_t journal_sum = 0;
  int journal_err = 0;
  int err = all_at_once(runs.size() + 1, [&](size_t i) {
    if (i == 0) {
      journal_err = sum_journal(books.payments(), &journal_sum, &check->end);
      return 0;
    }
    return sum_database(runs[i - 1], today, &sums[i - 1]);
  });
  // Reported once the other threads are done, which may have reported too.
  if (journal_err != 0) {
    report_error(books.payments(), journal_err, kNotChecked);
    return journal_err;
  }
  FeesKey fees;
  check->sum = journal_sum;
  for (const DatabaseSums& run : sums) {
    check->sum += run.sum;
    fees.add(run.fees);
  }
  check->fees_key = fees.value(today);
  return err;
}

// Every account whose journal and database disagree, by account.
int read_differences(const Books& books, const RecordSource& records,
                     std::vector<std::pair<std::string, NodeSums>>* out) {
  std::unordered_map<std::string, NodeSums> sums;
  JournalEnd end;
  int err = read_journal(
      books.payments(),
      [&](const JournalEntry& entry) {
        for (size_t i = 0; i < entry.postings.size(); ++i) {
          const std::string& account = entry.postings[i].account;
          if (account.compare(0, kNodeAccountPrefix.size(),
                              kNodeAccountPrefix) != 0) {
            continue;
          }
          NodeSums& node = sums[account];
          node.journal -= entry.amount_of(i);
          std::string_view tag = entry.tag("node");
          if (!node.in_database && !tag.empty()) node.node = tag;
        }
      },
      &end);
  if (err != 0) {
    report_error(books.payments(), err, kNotChecked);
    return err;
  }
  err = records([&](const RowFields& row) {
    NodeSums& node = sums[node_account(row.node_number)];
    node.database += paid_cents(row.amount_paid);
    if (!node.in_database) {
      node.in_database = true;
      node.node = row.node_number;
      node.sysop = row.sysop_name;
    }
  });
  if (err != 0) return err;
  for (auto& [account, node] : sums) {
    if (node.journal != node.database) out->emplace_back(account, node);
  }
  std::sort(out->begin(), out->end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return 0;
}

// Books the differences between the journal, which ends as |end| says,
// and |records|.
bool book_differences(const Books& books, const RecordSource& records,
                      std::string_view today, const JournalEnd& end,
                      BooksCheck* check) {
  std::vector<std::pair<std::string, NodeSums>> differences;
  if (read_differences(books, records, &differences) != 0) return false;
  if (differences.empty()) return true;
  std::string text;
  int64_t number = end.last_number + 1;
  for (const auto& [account, node] : differences) {
    Transaction t;
    t.date = today;
    t.pending = true;
    t.number = number++;
    t.description = "difference to node_db.dbt found at start-up";
    t.node = journal_tag_value(node.node.empty()
                                   ? account.substr(kNodeAccountPrefix.size())
                                   : node.node);
    t.sysop = journal_tag_value(node.sysop);
    t.account = account;
    t.paid = node.database - node.journal;
    t.other = kUnjournaledAccount;
    append_transaction(&text, t);
  }
  if (int err = append_to_journal(books.payments(), end, text); err != 0) {
    report_error(books.payments(), err, "the differences were not booked");
    return false;
  }
  check->repairs = static_cast<int64_t>(differences.size());
  return true;
}

// Cuts a torn last transaction and books the differences.
bool repair_payments(const Books& books, const RecordSource& records,
                     const std::vector<RecordSource>& runs,
                     std::string_view today, uint64_t* fees_key,
                     BooksCheck* check) {
  QuickCheck quick;
  if (quick_check(books, runs.empty() ? std::vector{records} : runs, today,
                  &quick) != 0) {
    return false;
  }
  *fees_key = quick.fees_key;
  JournalEnd end = quick.end;
  if (end.whole_size < end.size) {
    if (int err = cut_torn_end(books.payments(), end); err != 0) {
      report_error(books.payments(), err, kNotChecked);
      return false;
    }
    end.size = end.whole_size;
    check->cut = true;
  }
  if (quick.sum == 0) return true;
  return book_differences(books, records, today, end, check);
}

// What a node paid when the books open.
struct Opening {
  std::string node;
  std::string sysop;
  Cents paid = 0;
};

// Creates payments.journal with an opening transaction per node.
bool create_payments(const Books& books, const RecordSource& records,
                     std::string_view today, uint64_t* fees_key,
                     BooksCheck* check) {
  std::vector<std::pair<std::string, Opening>> openings;
  std::unordered_map<std::string, size_t> index;
  FeesKey fees;
  int err = records([&](const RowFields& row) {
    std::string account = node_account(row.node_number);
    fees.add(account, record_fees(row, today));
    auto [it, added] = index.emplace(account, openings.size());
    if (added) {
      openings.emplace_back(
          std::move(account),
          Opening{std::string(row.node_number), std::string(row.sysop_name)});
    }
    openings[it->second].second.paid += paid_cents(row.amount_paid);
  });
  if (err != 0) return false;
  *fees_key = fees.value(today);
  std::string text;
  int64_t number = 1;
  for (const auto& item : openings) {
    const Opening& opening = item.second;
    Transaction t;
    t.date = today;
    t.number = number++;
    t.description = "opening balance";
    t.node = journal_tag_value(opening.node);
    t.sysop = journal_tag_value(opening.sysop);
    t.account = item.first;
    t.paid = opening.paid;
    t.other = kOpeningAccount;
    append_transaction(&text, t);
  }
  // Whole or not at all: a start cut short must find no payments.journal,
  // and open the books again.
  bool at_target;
  if (err = replace_file(books.payments(), text, &at_target); err != 0) {
    report_error(books.payments(), err, at_target ? "" : kNotChecked);
    return false;
  }
  check->opened = true;
  check->openings = number - 1;
  return true;
}

constexpr char kBillingText[] =
    "; The books of vexlor, for hledger -f billing.journal or\n"
    "; ledger -f billing.journal: the payments as booked, and the fees.\n"
    "include payments.journal\n"
    "include fees.journal\n";

bool write_billing(const Books& books, BooksCheck* check) {
  FileInfo info;
  int err = path_info(books.billing().c_str(), &info);
  if (err == 0) return true;
  bool at_target = false;
  if (err == ENOENT)
    err = replace_file(books.billing(), kBillingText, &at_target);
  if (err != 0) {
    report_error(books.billing(), err);
    return false;
  }
  check->billing_written = true;
  return true;
}

bool write_fees(const Books& books, const RecordSource& records,
                std::string_view today, bool* written) {
  bool write_failed;
  bool at_target;
  int err = write_fees_journal(books.fees(), today, records, &write_failed,
                               &at_target);
  if (err != 0) {
    if (write_failed) report_error(books.fees(), err);
    return false;
  }
  *written = true;
  return true;
}

}  // namespace

std::string Books::path(std::string_view name) const {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string path = directory;
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string change_transactions(const std::vector<RecordChange>& changes,
                                std::string_view date, int64_t* number) {
  std::string text;
  for (const RecordChange& change : changes) {
    if (change.after == nullptr) continue;
    const node_record& after = *change.after;
    Cents paid = paid_cents(after.amount_paid);
    if (change.before != nullptr) {
      const node_record& before = *change.before;
      Cents paid_before = paid_cents(before.amount_paid);
      if (paid_before != 0 &&
          node_account(before.node_number) != node_account(after.node_number)) {
        Transaction t = node_transaction(after, date, number);
        t.description = "node number " +
                        journal_description(before.node_number) +
                        " changed to " + journal_description(after.node_number);
        t.paid = paid_before;
        t.other = node_account(before.node_number);
        append_transaction(&text, t);
      }
      paid -= paid_before;
    }
    if (paid == 0) continue;
    Transaction t = node_transaction(after, date, number);
    t.description = payment_description(paid, change.note);
    t.paid = paid;
    t.other = kCashAccount;
    append_transaction(&text, t);
  }
  append_closings(&text, changes, date, number);
  return text;
}

bool book_changes(const Books& books, const std::vector<RecordChange>& changes,
                  std::string_view date) {
  constexpr char kStands[] =
      "the booking stands; the next start puts it in the books";
  JournalEnd end;
  if (int err = read_journal_end(books.payments(), &end); err != 0) {
    report_error(books.payments(), err, kStands);
    return false;
  }
  int64_t number = end.last_number + 1;
  std::string text = change_transactions(changes, date, &number);
  if (text.empty()) return true;
  if (end.whole_size < end.size) {
    if (int err = cut_torn_end(books.payments(), end); err != 0) {
      report_error(books.payments(), err, kStands);
      return false;
    }
  }
  if (int err = append_to_journal(books.payments(), end, text); err != 0) {
    report_error(books.payments(), err, kStands);
    return false;
  }
  return true;
}

bool open_books(const Books& books, const RecordSource& records,
                std::string_view today, BooksCheck* check,
                const std::vector<RecordSource>& runs) {
  BooksCheck unused;
  if (check == nullptr) check = &unused;
  *check = BooksCheck();
  FileInfo info;
  int err = path_info(books.payments().c_str(), &info);
  if (err != 0 && err != ENOENT) {
    report_error(books.payments(), err, kNotChecked);
    return false;
  }
  uint64_t fees_key = 0;
  bool ok =
      err == ENOENT
          ? create_payments(books, records, today, &fees_key, check)
          : repair_payments(books, records, runs, today, &fees_key, check);
  if (!ok) return false;
  uint64_t written_key;
  if (read_fees_key(books.fees(), &written_key) != 0 ||
      written_key != fees_key) {
    ok = write_fees(books, records, today, &check->fees_written);
  }
  return write_billing(books, check) && ok;
}

bool renew_fees(const Books& books, const RecordSource& records,
                std::string_view today, bool* written) {
  bool unused = false;
  if (written == nullptr) written = &unused;
  *written = false;
  uint64_t key;
  if (compute_fees_key(records, today, &key) != 0) return false;
  uint64_t written_key;
  if (read_fees_key(books.fees(), &written_key) == 0 && written_key == key) {
    return true;
  }
  return write_fees(books, records, today, written);
}

int database_rows(LineReader& in,
                  const std::function<void(const RowFields&)>& visit) {
  constexpr uint32_t kWanted = field_bit(&node_record::node_number) |
                               field_bit(&node_record::sysop_name) |
                               field_bit(&node_record::date_paid) |
                               field_bit(&node_record::amount_paid);
  std::string_view fields[std::size(kRecordFields)];
  node_record spare;
  while (read_record_fields(in, kWanted, fields, &spare)) {
    visit({fields[field_index(&node_record::node_number)],
           fields[field_index(&node_record::sysop_name)],
           fields[field_index(&node_record::date_paid)],
           fields[field_index(&node_record::amount_paid)]});
  }
  return in.error();
}

RecordSource database_records() {
  return [](const std::function<void(const RowFields&)>& visit) {
    int64_t size;
    bool failed = false;
    FILE* db = open_database(&size, &failed);
    if (db == nullptr) return failed ? EIO : 0;
    LineReader in(db, size);
    int err = database_rows(in, visit);
    fclose(db);
    if (err != 0) report_error(kDatabaseFile, err);
    return err;
  };
}

int database_runs(int64_t run_bytes, size_t most,
                  std::vector<RecordSource>* runs) {
  runs->clear();
  int64_t size;
  bool failed = false;
  FILE* opened = open_database(&size, &failed);
  if (opened == nullptr) {
    if (failed) return EIO;
    runs->push_back([](const auto&) { return 0; });
    return 0;
  }
  std::shared_ptr<FILE> db(opened, fclose);
  std::vector<int64_t> starts;
  LineCount counted;
  int err = cut_in_parts(
      size, run_bytes, most,
      [&](int64_t near, int64_t* at) {
        return record_start_from(db.get(), size, near, at, &counted);
      },
      &starts);
  if (err != 0) {
    report_error(kDatabaseFile, err);
    return err;
  }
  // A failed read is said once, by the first run that meets it.
  auto reported = std::make_shared<std::atomic<bool>>(false);
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    runs->push_back([db, reported, begin = starts[i], end = starts[i + 1]](
                        const std::function<void(const RowFields&)>& visit) {
      LineReader in(db.get(), begin, end);
      int err = database_rows(in, visit);
      if (err != 0 && !reported->exchange(true)) {
        report_error(kDatabaseFile, err);
      }
      return err;
    });
  }
  return 0;
}

bool check_books(const Books& books, std::string_view today) {
  BooksCheck check;
  bool ok;
  {
    DatabaseLock lock(DatabaseLock::kExclusive, kNotChecked);
    if (!lock.held()) return false;
    // A large database is read in runs at once, as the journal is.
    constexpr int64_t kRunBytes = 4 << 20;
    constexpr size_t kMostRuns = 3;
    std::vector<RecordSource> runs;
    ok = database_runs(kRunBytes, kMostRuns, &runs) == 0 &&
         open_books(books, database_records(), today, &check, runs);
  }
  // Not failures, but what happened to the books behind the program's
  // back, or their start: a line each.
  std::string payments = quoted_name(books.payments());
  if (check.opened) {
    fprintf(stderr, "vexlor: %s: the books opened with %lld node balance%s\n",
            payments.c_str(), static_cast<long long>(check.openings),
            check.openings == 1 ? "" : "s");
  }
  if (check.cut) {
    fprintf(stderr, "vexlor: %s: a transaction cut short was taken out\n",
            payments.c_str());
  }
  if (check.repairs > 0) {
    fprintf(stderr,
            "vexlor: %s: %lld difference%s to node_db.dbt booked against "
            "%s\n",
            payments.c_str(), static_cast<long long>(check.repairs),
            check.repairs == 1 ? "" : "s", kUnjournaledAccount);
  }
  return ok;
}

void renew_fees_after_change(const Books& books, std::string_view today) {
  DatabaseLock lock(DatabaseLock::kShared, "fees.journal was not renewed");
  if (lock.held()) renew_fees(books, database_records(), today);
}

namespace {

// Whether |changes| leave the fees as they were: only whole cents paid
// more or less, by records that keep their node number and date paid.
// The fees journal then needs no look.
bool fees_unchanged(const std::vector<RecordChange>& changes) {
  return std::all_of(
      changes.begin(), changes.end(), [](const RecordChange& change) {
        Cents cents;
        return change.before != nullptr && change.after != nullptr &&
               change.before->node_number == change.after->node_number &&
               change.before->date_paid == change.after->date_paid &&
               exact_cents(change.before->amount_paid, &cents) &&
               exact_cents(change.after->amount_paid, &cents);
      });
}

}  // namespace

bool change_and_book(
    const Books* books, std::string_view today, std::string_view outcome,
    const std::function<bool(std::vector<RecordChange>*)>& change,
    bool* unjournaled) {
  if (unjournaled != nullptr) *unjournaled = false;
  std::vector<RecordChange> changes;
  {
    DatabaseLock lock(DatabaseLock::kExclusive, outcome);
    if (!lock.held() || !change(&changes)) return false;
    if (books != nullptr && !changes.empty() &&
        !book_changes(*books, changes, today) && unjournaled != nullptr) {
      *unjournaled = true;
    }
  }
  if (books != nullptr && !fees_unchanged(changes)) {
    renew_fees_after_change(*books, today);
  }
  return true;
}
