// The books: payments.journal, fees.journal and billing.journal in one
// directory, which hledger and ledger read whole through billing.journal.
// node_db.dbt stays the source of truth; the books record what happened
// to it, and agree with it: for every node, the postings of its account
// in payments.journal add up to minus what it paid, and those of
// fees.journal to what it owes, so that its balance in either tool is
// the table's.
//
// Every write happens under the database lock, after the database has
// changed, so a crash can only leave payments.journal short, never ahead:
// each start cuts a torn last transaction and books any difference as a
// transaction marked "!" against equity:unjournaled.
#ifndef VEXLOR_BOOKS_H_
#define VEXLOR_BOOKS_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing.h"
#include "database.h"
#include "fees.h"
#include "journal.h"

inline constexpr char kBillingJournalFile[] = "billing.journal";

// Where the books are.
struct Books {
  std::string directory;  // "." for the working directory

  std::string payments() const { return path(kPaymentsJournalFile); }
  std::string fees() const { return path(kFeesJournalFile); }
  std::string billing() const { return path(kBillingJournalFile); }
  std::string path(std::string_view name) const;
};

// What a command did to one record.
struct RecordChange {
  RecordChange(const node_record* before, const node_record* after,
               std::string note = {})
      : before(before), after(after), note(std::move(note)) {}

  const node_record* before;  // null: the record was added
  const node_record* after;   // null: the record was removed
  std::string note;           // describes its payment, when not empty
};

// The text of the transactions that book |changes| on |date|, numbered
// from |*number| on, which is left one past the last: a payment for a
// record added with an amount or a total paid that grew, a refund or
// correction for one that shrank, a transfer from the old account to the
// new for a changed node number, and a closing to equity:removed for the
// records of a node removed.
std::string change_transactions(const std::vector<RecordChange>& changes,
                                std::string_view date, int64_t* number);

// Appends the transactions of |changes| to payments.journal in one write,
// flushed, cutting a torn last transaction first. For a caller that holds
// the database lock and has just changed the database. A failure is
// reported in one line, which says that the booking stands; returns false
// then.
bool book_changes(const Books& books, const std::vector<RecordChange>& changes,
                  std::string_view date);

// What open_books() did.
struct BooksCheck {
  bool opened = false;   // payments.journal was created, with openings
  int64_t openings = 0;  // opening transactions written
  bool cut = false;      // a torn last transaction was cut off
  int64_t repairs = 0;   // "!" transactions written
  bool fees_written = false;
  bool billing_written = false;
};

// At every start, with the database lock held: creates payments.journal
// with an opening transaction per node of |records| when it is missing,
// else cuts a torn last transaction and books every difference between
// the journal and |records|; then writes fees.journal when it is not
// current and billing.journal when it is missing. |today| is the clock's
// date. |runs|, when given, are |records| in runs that the check of an
// existing journal reads at once. Reports each failure in one line;
// returns false after one.
bool open_books(const Books& books, const RecordSource& records,
                std::string_view today, BooksCheck* check = nullptr,
                const std::vector<RecordSource>& runs = {});

// Writes fees.journal anew when it does not hold the fees of |records| as
// of |today|. Reports a failure in one line; returns false then. Sets
// |*written| when given.
bool renew_fees(const Books& books, const RecordSource& records,
                std::string_view today, bool* written = nullptr);

// The fields of every record of the database file |in|, for a
// RecordSource.
int database_rows(LineReader& in,
                  const std::function<void(const RowFields&)>& visit);

// The records of the database as it stands, read as open_database() reads
// it; a missing database has none. Failures are reported.
RecordSource database_records();

// The records of the database as database_records() reads them, in runs
// of whole records in file order, each a RecordSource that may be called
// on a thread of its own while the others are: at most |most| runs, none
// under |run_bytes| but the last. A missing database is one run of no
// records. Returns 0 or the failure, which it has reported; a failed read
// of the runs is reported by the first run that meets it, once.
int database_runs(int64_t run_bytes, size_t most,
                  std::vector<RecordSource>* runs);

// At a start with the books on: opens or checks them, holding the
// database lock, as open_books() does, and says on stderr, in a line each,
// what a coordinator should know: the books opened, a torn transaction cut
// off, differences booked. False after a failure, which is reported.
bool check_books(const Books& books, std::string_view today);

// A change of the database and its booking, in the order that keeps the
// journal from ever running ahead of the database: holding the database
// lock, runs |change|, which changes the database (taking the lock again
// is then no wait) and sets the changes to book; when it returns true and
// |books| is set, appends their transactions; releases the lock; then
// renews fees.journal under the shared lock. Returns what |change|
// returned. A journal that cannot be written is reported, and sets
// |*unjournaled| when given: the change stands. A lock that cannot be
// taken is reported with |outcome|, and nothing is changed.
bool change_and_book(
    const Books* books, std::string_view today, std::string_view outcome,
    const std::function<bool(std::vector<RecordChange>*)>& change,
    bool* unjournaled = nullptr);

// After a command changed the database and released the lock: renews
// fees.journal, under the shared lock, as renew_fees() does.
void renew_fees_after_change(const Books& books, std::string_view today);

#endif  // VEXLOR_BOOKS_H_
