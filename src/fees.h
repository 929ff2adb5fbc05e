// fees.journal: the monthly fees of every node, as the table counts them
// as of the clock's month, so that the books and the table agree to the
// cent. It is derived from the database alone, and written anew
// (temporary file, flush, rename) whenever what it holds would change: a
// record added, removed or renamed, a date paid changed, a new month. Its
// first lines hold a key of what it was written from, so that a start
// finds out whether it is current without writing it.
//
// Each node owes 5 dollars on the 1st of every month after the month of
// its date paid, through the current month; a date paid ahead is a credit
// in the current month, and so is any rounding that makes the balance what
// the table shows for an odd amount (12.505, say).
#ifndef VEXLOR_FEES_H_
#define VEXLOR_FEES_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>

#include "billing.h"
#include "money.h"

inline constexpr char kFeesJournalFile[] = "fees.journal";

// The first month a date paid may bill from: fees of earlier months, as a
// date the table reads as year 0 gives (24,000 of them), go in one
// transaction of the current month instead.
inline constexpr int kFirstBilledYear = 1900;

// What the books charge one record as of |today|.
struct RecordFees {
  int owed = 0;  // monthly fees due; negative: months paid ahead
  // The month of the first fee, as year * 12 + month - 1, when |owed| > 0.
  int first_month = 0;
  bool lumped = false;  // the fees go in one transaction: see above
  // Cents charged beyond the fees, so that the balance is what the table
  // shows for the record: not 0 only for an amount with more than two
  // decimals, whose rounding in the table depends on the balance's sign.
  Cents rounding = 0;
};

RecordFees record_fees(const RowFields& row, std::string_view today);

// A key of the fees of a database, built record by record in any order.
class FeesKey {
 public:
  void add(std::string_view account, const RecordFees& fees);
  // add() with hash_text(account) at hand.
  void add_hashed(uint64_t account_hash, const RecordFees& fees);
  // What |other| holds too: records keyed apart, say on threads of their
  // own, then together.
  void add(const FeesKey& other) { sum_ += other.sum_; }
  // The key, with the month of |today|.
  uint64_t value(std::string_view today) const;

 private:
  uint64_t sum_ = 0;
};

// Calls its argument with the fields of every record of the database, in
// file order. Returns 0 or the failure, which it has reported.
using RecordSource =
    std::function<int(const std::function<void(const RowFields&)>&)>;

// Sets |*key| to the key that the fees journal |path| was written with.
// Returns 0 or the failure; ENOENT for a missing file, EINVAL for one
// without a key.
int read_fees_key(const std::string& path, uint64_t* key);

// The key of the fees of the records of |records| as of |today|.
int compute_fees_key(const RecordSource& records, std::string_view today,
                     uint64_t* key);

// Writes the fees of the records of |records| as of |today| to |path|,
// through a temporary file flushed and renamed into place. Returns 0 or
// the failure: of |records|, or of writing |path|, which then stays as it
// was, with |*at_target| set as replace_file() sets it and
// |*write_failed| set.
int write_fees_journal(const std::string& path, std::string_view today,
                       const RecordSource& records, bool* write_failed,
                       bool* at_target);

#endif  // VEXLOR_FEES_H_
