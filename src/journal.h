// payments.journal: every booking of money as one transaction, in plain
// text that hledger and ledger both read as it is. The file is only ever
// appended to, one write and a flush a booking, so a crash leaves it whole
// or with a torn last transaction, which the next start cuts off.
//
//   2026-12-17 * (42) payment
//       ; node: 2:5020/1234.7
//       ; sysop: Ivan Petrov
//       nodes:2:5020/1234.7  $-15.00
//       assets:cash  $15.00
//
// Both postings carry their amount: a transaction cut short after the
// second account would otherwise still read as a whole one.
#ifndef VEXLOR_JOURNAL_H_
#define VEXLOR_JOURNAL_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "money.h"

inline constexpr char kPaymentsJournalFile[] = "payments.journal";

// The accounts of the books. A node's account is kNodeAccountPrefix and
// its node number; what it owes is the sum of its postings, so a payment
// is posted negative there.
inline constexpr std::string_view kNodeAccountPrefix = "nodes:";
inline constexpr char kCashAccount[] = "assets:cash";
inline constexpr char kFeesAccount[] = "income:fees";
inline constexpr char kOpeningAccount[] = "equity:opening";
inline constexpr char kRemovedAccount[] = "equity:removed";
inline constexpr char kUnjournaledAccount[] = "equity:unjournaled";

// The account of |node_number|: "nodes:" and the number with every run of
// blanks and control characters (Unicode spaces too: hledger ends an
// account name at two of them) as one "_", and every byte that is no UTF-8
// as U+FFFD, which both tools require.
std::string node_account(std::string_view node_number);
void assign_node_account(std::string* account, std::string_view node_number);

// |text| as one line of a description: every run of blanks and control
// characters as one space, no space at either end, bytes that are no UTF-8
// as U+FFFD, and ";" as ",", since hledger ends a description at ";".
std::string journal_description(std::string_view text);

// |text| as a tag's value: as journal_description(), with "," as ";"
// instead, since hledger ends a tag's value at ",".
std::string journal_tag_value(std::string_view text);

// One booking. The node's account gets -|paid| (it owes that much less),
// |other| gets +|paid|.
struct Transaction {
  std::string date;         // YYYY-MM-DD
  bool pending = false;     // "!", a difference found at start-up, else "*"
  int64_t number = 0;       // written as (N)
  std::string description;  // the note, as journal_description() has it
  std::string node;         // the node number, for the tag "node"
  std::string sysop;        // for the tag "sysop"; none when empty
  std::string account;      // the node's
  Cents paid = 0;
  std::string other;
};

// Appends the text of |transaction| and the empty line after it.
void append_transaction(std::string* out, const Transaction& transaction);

// A posting as read back.
struct JournalPosting {
  std::string account;
  Cents amount = 0;
  bool has_amount = false;    // false: left for the tools to infer
  bool two_decimals = false;  // the amount written as here, "$15.00"
};

// A transaction as read back: its header line, the tags of its comment
// lines and its postings. Valid until the reader's next one.
struct JournalEntry {
  int64_t offset = 0;  // of its first byte in the file
  std::string date;
  char status = ' ';    // '*', '!' or ' '
  int64_t number = -1;  // the (N), when it is a number
  std::string description;
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<JournalPosting> postings;

  // The value of the tag |name|, or empty.
  std::string_view tag(std::string_view name) const;
  // Whether it balances, every amount written out or one left to infer.
  bool balanced() const;
  // The amount of postings[i]: the one left to infer takes what balances
  // the others, as the tools infer it.
  Cents amount_of(size_t i) const;
};

// How a journal ends.
struct JournalEnd {
  int64_t size = 0;
  // The bytes to keep: less than |size| when the last transaction is torn,
  // a prefix of one as a crash leaves it, or NUL bytes end the file.
  int64_t whole_size = 0;
  // The bytes at |whole_size| - 2 and - 1, of which the next append keeps
  // an empty line before its first transaction.
  bool ends_in_newline = false;
  bool ends_in_blank_line = false;
  int64_t last_number = 0;  // of the last transaction with a number
};

// Reads the journal |path| from its start and calls |visit| with each
// transaction (the torn one last, if any: see |end|), then sets |*end|.
// Returns 0 or the failure; a missing file is ENOENT.
int read_journal(const std::string& path,
                 const std::function<void(const JournalEntry&)>& visit,
                 JournalEnd* end);

// Sets |*end| from the last transactions of the journal |path| alone, read
// from its end back: for a booking, which needs the next number and
// whether a crash left a torn transaction, not the whole file. A missing
// file ends at 0.
int read_journal_end(const std::string& path, JournalEnd* end);

// Calls |visit| with the account and amount of every posting to a node's
// account in the bytes [begin, end) of the journal |path|, as
// read_journal() finds them, in one quick pass over the lines of the form
// this program writes. |begin| is 0 or the start of a transaction line
// (see transaction_near()), |end| the whole size of the journal or such a
// start. Sets |*plain| to false, having visited only some, at a line of
// any other form: read_journal() then takes over.
int scan_node_postings(
    const std::string& path, int64_t begin, int64_t end,
    const std::function<void(std::string_view, Cents)>& visit, bool* plain);

// Sets |*at| to where the first transaction line at or after |offset| of
// the journal |path| begins, within 64 KiB of it; -1 when there is none
// so near, and for |offset| 0. For passes over parts of the journal at
// once.
int transaction_near(const std::string& path, int64_t offset, int64_t* at);

// Cuts the journal |path| back to |end|'s whole size and flushes it.
int cut_torn_end(const std::string& path, const JournalEnd& end);

// Appends |transactions| (texts from append_transaction) to the journal
// |path|, which ends as |end| says, in one write, flushed to the disk with
// the name of a file it creates. Returns 0 or the failure, which leaves
// the file as it was.
int append_to_journal(const std::string& path, const JournalEnd& end,
                      std::string_view transactions);

#endif  // VEXLOR_JOURNAL_H_
