/*
 * These tests check the journal text that change_transactions() gives for each kind of record
 * change, then open, check and book real journals in a temporary directory. The BooksTest fixture
 * writes node_db.dbt with save() and keeps a copy in db_. It opens the books the way a start does,
 * with the database read in many small runs. expect_agreement() then compares, account by account,
 * the sum of nodes: postings in payments.journal and fees.journal with the negated balances of the
 * table. The last test drives random adds, changes and removals, skips some bookings as a crash
 * would, and requires that the next start repairs each gap exactly once.
 */
#include "books.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "billing_test_util.h"
#include "numbers.h"
#include "test_util.h"

namespace {

// A fixed date keeps the expected transaction text and the fees, which depend on the month, the
// same on every run.
constexpr char kToday[] = "2026-12-17";

node_record record(std::string node, std::string amount,
                   std::string sysop = "Ivan Petrov",
                   std::string date = "2026-10-05") {
  return make_record(std::move(node), std::move(sysop), std::move(date),
                     std::move(amount));
}

// Transaction numbers start at 7, so the expected texts show (7) and, for a second transaction,
// (8).
std::string transactions(std::vector<RecordChange> changes,
                         std::string_view note = {}) {
  for (RecordChange& change : changes) change.note = note;
  int64_t number = 7;
  return change_transactions(changes, kToday, &number);
}

TEST(ChangeTransactionsTest, WhatEachChangeBooks) {
  node_record paid25 = record("2:5020/1", "25");
  node_record paid35 = record("2:5020/1", "35");
  node_record unpaid = record("2:5020/1", "");
  node_record renamed25 = record("2:5020/2", "25");
  node_record renamed35 = record("2:5020/2", "35");
  node_record odd = record("2:5020/1", "12.505", "Smith, John");
  node_record spaced = record("a b", "25");
  node_record underscored = record("a_b", "25");
  // An empty |text| means the change books nothing. The expected texts show the note's ";" written
  // as ",", the sysop "Smith, John" as "Smith; John", and 12.505 as $12.51. "a b" and "a_b" land
  // in one account, so renaming one to the other moves nothing. A rename from an unpaid record has
  // nothing to transfer and books only the payment. Removing three records of a node closes their
  // sum, 25 + 35 + 0 = 60, to equity:removed.
  static const struct {
    const char* what;
    std::vector<RecordChange> changes;
    const char* note;
    std::string text;
  } kCases[] = {
      {"added with an amount",
       {{nullptr, &paid25}},
       "",
       "2026-12-17 * (7) payment\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/1  $-25.00\n"
       "    assets:cash  $25.00\n\n"},
      {"added without one", {{nullptr, &unpaid}}, "", ""},
      {"a payment with a note",
       {{&paid25, &paid35}},
       "check 17; by mail",
       "2026-12-17 * (7) check 17, by mail\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/1  $-10.00\n"
       "    assets:cash  $10.00\n\n"},
      {"a refund",
       {{&paid35, &paid25}},
       "",
       "2026-12-17 * (7) refund or correction\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/1  $10.00\n"
       "    assets:cash  $-10.00\n\n"},
      {"a refund with a note",
       {{&paid35, &paid25}},
       "booked twice",
       "2026-12-17 * (7) refund or correction: booked twice\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/1  $10.00\n"
       "    assets:cash  $-10.00\n\n"},
      {"nothing paid", {{&paid25, &paid25}}, "note", ""},
      {"a node renamed",
       {{&paid25, &renamed25}},
       "",
       "2026-12-17 * (7) node number 2:5020/1 changed to 2:5020/2\n"
       "    ; node: 2:5020/2\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/2  $-25.00\n"
       "    nodes:2:5020/1  $25.00\n\n"},
      {"renamed and paid",
       {{&paid25, &renamed35}},
       "",
       "2026-12-17 * (7) node number 2:5020/1 changed to 2:5020/2\n"
       "    ; node: 2:5020/2\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/2  $-25.00\n"
       "    nodes:2:5020/1  $25.00\n\n"
       "2026-12-17 * (8) payment\n"
       "    ; node: 2:5020/2\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/2  $-10.00\n"
       "    assets:cash  $10.00\n\n"},
      {"renamed with nothing paid",
       {{&unpaid, &renamed25}},
       "",
       "2026-12-17 * (7) payment\n"
       "    ; node: 2:5020/2\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/2  $-25.00\n"
       "    assets:cash  $25.00\n\n"},
      {"renamed to the same account", {{&spaced, &underscored}}, "", ""},
      {"two records of a node removed",
       {{&paid25, nullptr}, {&paid35, nullptr}, {&unpaid, nullptr}},
       "",
       "2026-12-17 * (7) node removed\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Ivan Petrov\n"
       "    nodes:2:5020/1  $60.00\n"
       "    equity:removed  $-60.00\n\n"},
      {"one that paid nothing removed", {{&unpaid, nullptr}}, "", ""},
      {"an odd amount, as the table shows it",
       {{nullptr, &odd}},
       "",
       "2026-12-17 * (7) payment\n"
       "    ; node: 2:5020/1\n"
       "    ; sysop: Smith; John\n"
       "    nodes:2:5020/1  $-12.51\n"
       "    assets:cash  $12.51\n\n"},
  };
  // SCOPED_TRACE names the failing case in the output.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, transactions(c.changes, c.note));
  }
}

// The books' balance of every node account, from both journals: what it
// owes, so minus the table's balance.
std::map<std::string, Cents> books_owed(const Books& books) {
  // Only nodes: postings are summed. Payments post negative amounts to these accounts and fees
  // positive ones, so the sum is what the node owes.
  std::map<std::string, Cents> owed;
  for (const std::string& path : {books.payments(), books.fees()}) {
    JournalEnd end;
    EXPECT_EQ(0, read_journal(
                     path,
                     [&](const JournalEntry& e) {
                       for (size_t i = 0; i < e.postings.size(); ++i) {
                         if (e.postings[i].account.rfind("nodes:", 0) == 0) {
                           owed[e.postings[i].account] += e.amount_of(i);
                         }
                       }
                     },
                     &end));
  }
  return owed;
}

// What the table shows, node account by node account, negated.
std::map<std::string, Cents> table_owed(const std::vector<node_record>& db,
                                        std::string_view today) {
  // Several records of one node add into one account. A balance that shown_cents() cannot read
  // counts as 0, which is why expect_agreement() skips such nodes.
  std::map<std::string, Cents> owed;
  for (const node_record& r : db) {
    Cents cents = 0;
    if (!shown_cents(balance(r, today), &cents)) cents = 0;
    owed[node_account(r.node_number)] -= cents;
  }
  return owed;
}

class BooksTest : public TempDirTest {
 protected:
  // The books sit in their own "books" directory, apart from the database in the working
  // directory, so the tests exercise Books::path().
  void SetUp() override {
    TempDirTest::SetUp();
    books_.directory = "books";
    mkdir("books", 0755);
  }

  // The whole database file is rewritten each time, and db_ keeps what it holds for table_owed().
  void save(const std::vector<node_record>& db) {
    std::string text;
    for (const node_record& r : db) text += format_record(r);
    write_file(kDatabaseFile, text);
    db_ = db;
  }

  RecordSource source() { return database_records(); }

  // As a start opens them: the database read in runs, here as many as it
  // may, so that every check reads runs of a record or two.
  BooksCheck open(std::string_view today = kToday) {
    // A run_bytes of 1 makes each run as small as whole records allow, up to 8 runs, so even a
    // small database is checked in several runs.
    BooksCheck check;
    std::vector<RecordSource> runs;
    EXPECT_EQ(database_runs(1, 8, &runs), 0);
    EXPECT_TRUE(open_books(books_, source(), today, &check, runs));
    return check;
  }

  // The books agree with the table, node by node, except for nodes whose
  // balance the table shows as no amount.
  void expect_agreement(std::string_view today = kToday) {
    std::map<std::string, Cents> owed = books_owed(books_);
    for (auto& [account, cents] : table_owed(db_, today)) {
      SCOPED_TRACE(account);
      EXPECT_EQ(cents, owed[account]);
      // Each table account is erased once matched. Anything left in the journals belongs to no
      // record and must sum to zero, such as the old account of a renamed node after its transfer.
      owed.erase(account);
    }
    for (const auto& [account, cents] : owed) {
      EXPECT_EQ(0, cents) << account << " is in no record";
    }
  }

  Books books_;
  std::vector<node_record> db_;
};

TEST_F(BooksTest, TheFirstStartOpensTheBooks) {
  save({record("2:5020/1", "25"), record("2:5020/2", "", "Anna", "2026-12-01"),
        record("2:5020/1", "10", "Ivan Petrov", "2026-11-01")});
  // Node 2:5020/1 has two records, 25 and 10, and so gets one opening of $-35.00. The unpaid
  // 2:5020/2 still gets a $0.00 opening. |openings| counts nodes, not records.
  BooksCheck check = open();
  EXPECT_TRUE(check.opened);
  EXPECT_EQ(2, check.openings);
  EXPECT_TRUE(check.fees_written);
  EXPECT_TRUE(check.billing_written);
  EXPECT_EQ(
      "2026-12-17 * (1) opening balance\n"
      "    ; node: 2:5020/1\n"
      "    ; sysop: Ivan Petrov\n"
      "    nodes:2:5020/1  $-35.00\n"
      "    equity:opening  $35.00\n\n"
      "2026-12-17 * (2) opening balance\n"
      "    ; node: 2:5020/2\n"
      "    ; sysop: Anna\n"
      "    nodes:2:5020/2  $0.00\n"
      "    equity:opening  $0.00\n\n",
      read_file("books/payments.journal"));
  EXPECT_EQ(
      "; The books of vexlor, for hledger -f billing.journal or\n"
      "; ledger -f billing.journal: the payments as booked, and the fees.\n"
      "include payments.journal\n"
      "include fees.journal\n",
      read_file("books/billing.journal"));
  expect_agreement();

  // The next start finds them in agreement and writes nothing.
  std::string payments = read_file("books/payments.journal");
  std::string fees = read_file("books/fees.journal");
  // A second start with nothing changed must leave both journals byte for byte as they were.
  check = open();
  EXPECT_FALSE(check.opened || check.cut || check.fees_written ||
               check.billing_written);
  EXPECT_EQ(0, check.repairs);
  EXPECT_EQ(payments, read_file("books/payments.journal"));
  EXPECT_EQ(fees, read_file("books/fees.journal"));
}

TEST_F(BooksTest, NoDatabaseNoRecords) {
  // Without a database the payments journal is still created, empty.
  BooksCheck check = open();
  EXPECT_TRUE(check.opened);
  EXPECT_EQ(0, check.openings);
  EXPECT_EQ("", read_file("books/payments.journal"));
  expect_agreement();
}

TEST_F(BooksTest, DifferencesFoundAtStartAreBookedOnce) {
  save({record("2:5020/1", "25"), record("2:5020/2", "10", "Anna")});
  open();
  // Changed behind the books' back: a payment, a node gone by hand, one
  // added by hand, an odd amount.
  save({record("2:5020/1", "40"), record("2:5020/3", "12.505", "Olga"),
        record("2:5020/4", "", "Nobody")});
  // After the openings (1) and (2), the repairs are numbered 3 to 5. 2:5020/1 went from 25 to 40,
  // booking $-15.00. The removed 2:5020/2 gets $10.00 back. The new 2:5020/3 gets $-12.51.
  // 2:5020/4, with no amount, gets no transaction, so there are three repairs.
  BooksCheck check = open();
  EXPECT_EQ(3, check.repairs);
  EXPECT_TRUE(check.fees_written);
  std::string payments = read_file("books/payments.journal");
  EXPECT_NE(std::string::npos,
            payments.find("2026-12-17 ! (3) difference to node_db.dbt found "
                          "at start-up\n"
                          "    ; node: 2:5020/1\n"
                          "    ; sysop: Ivan Petrov\n"
                          "    nodes:2:5020/1  $-15.00\n"
                          "    equity:unjournaled  $15.00\n\n"))
      << payments;
  EXPECT_NE(std::string::npos,
            payments.find("2026-12-17 ! (4) difference to node_db.dbt found "
                          "at start-up\n"
                          "    ; node: 2:5020/2\n"
                          "    nodes:2:5020/2  $10.00\n"
                          "    equity:unjournaled  $-10.00\n\n"))
      << payments;
  EXPECT_NE(std::string::npos, payments.find("    nodes:2:5020/3  $-12.51\n"));
  EXPECT_EQ(std::string::npos, payments.find("2:5020/4"));
  expect_agreement();
  check = open();
  EXPECT_EQ(0, check.repairs);
  EXPECT_FALSE(check.fees_written);
}

TEST_F(BooksTest, ATornTransactionIsCutAndItsPaymentBookedAgain) {
  save({record("2:5020/1", "25")});
  open();
  save({record("2:5020/1", "35")});
  std::string before = read_file("books/payments.journal");
  // A power cut kept part of a payment: the database has it.
  node_record old = record("2:5020/1", "25");
  // Number 2 follows the single opening. Keeping only the first 60 bytes leaves a partial
  // transaction at the end of the file.
  int64_t number = 2;
  std::string payment = change_transactions({{&old, &db_[0]}}, kToday, &number);
  write_file("books/payments.journal", before + payment.substr(0, 60));
  BooksCheck check = open();
  EXPECT_TRUE(check.cut);
  EXPECT_EQ(1, check.repairs);
  // The cut leaves the earlier text intact at the start of the file, and the payment of 10 comes
  // back as one "!" repair.
  EXPECT_EQ(0u, read_file("books/payments.journal").find(before));
  expect_agreement();
}

TEST_F(BooksTest, ANewMonthRenewsTheFeesOnly) {
  save({record("2:5020/1", "25")});
  open();
  // In the new month only fees.journal changes, with fees dated from 2027-01-01; payments.journal
  // gets no repair.
  BooksCheck check = open("2027-01-03");
  EXPECT_TRUE(check.fees_written);
  EXPECT_EQ(0, check.repairs);
  expect_agreement("2027-01-03");
  EXPECT_NE(std::string::npos,
            read_file("books/fees.journal").find("2027-01-01 * monthly fees"));
}

// The runs of a database hold its records once each, in file order, however
// many there are: the check of the books sums them on threads at once.
TEST_F(BooksTest, DatabaseRunsHoldEveryRecordOnce) {
  std::vector<node_record> db;
  // The sysop names grow by 7 characters per record, so records differ in size and runs split at
  // varied points.
  for (int i = 0; i < 23; ++i) {
    db.push_back(record("2:5020/" + std::to_string(i), std::to_string(i),
                        std::string(static_cast<size_t>(i * 7), 'x')));
  }
  save(db);
  auto node_numbers = [](const RecordSource& source) {
    std::vector<std::string> nodes;
    EXPECT_EQ(source([&](const RowFields& row) {
                nodes.emplace_back(row.node_number);
              }),
              0);
    return nodes;
  };
  const std::vector<std::string> all = node_numbers(database_records());
  ASSERT_EQ(all.size(), db.size());
  const auto size = static_cast<int64_t>(read_file(kDatabaseFile).size());
  // run_bytes ranges from 1 up to twice the file size, and |most| from 1 to 40. Every run must be
  // non-empty and at most |most| in number, and together the runs must list the records in file
  // order.
  for (int64_t run_bytes : {int64_t{1}, size / 5, size / 2, size, size * 2}) {
    for (size_t most : {1, 2, 3, 7, 40}) {
      SCOPED_TRACE(testing::Message() << run_bytes << " bytes, " << most);
      std::vector<RecordSource> runs;
      ASSERT_EQ(database_runs(run_bytes, most, &runs), 0);
      EXPECT_LE(runs.size(), most);
      std::vector<std::string> joined;
      for (const RecordSource& run : runs) {
        std::vector<std::string> nodes = node_numbers(run);
        EXPECT_FALSE(nodes.empty());
        joined.insert(joined.end(), nodes.begin(), nodes.end());
      }
      EXPECT_EQ(joined, all);
    }
  }
  // No database: one run of no records.
  remove(kDatabaseFile);
  std::vector<RecordSource> runs;
  ASSERT_EQ(database_runs(1, 4, &runs), 0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(node_numbers(runs[0]).empty());
}

TEST_F(BooksTest, BooksThatCannotBeRead) {
  save({record("2:5020/1", "25")});
  // A directory in place of payments.journal makes the read fail, and open_books() must stop
  // before it writes fees.journal.
  mkdir("books/payments.journal", 0755);
  BooksCheck check;
  EXPECT_FALSE(open_books(books_, source(), kToday, &check));
  EXPECT_FALSE(file_exists("books/fees.journal"));
  EXPECT_FALSE(check.fees_written);
}

// Whatever the commands do, booked as they do it, the books agree with
// the table; a booking left out is made up at the next start, once.
TEST_F(BooksTest, RandomCommandsKeepTheBooksInAgreement) {
  // A fixed seed makes the steps the same on every run. The inputs include two names that share
  // one account, unreadable and negative amounts, an empty date and a sysop with a comma.
  std::mt19937 random(5);
  const char* kNodes[] = {"2:5020/1", "2:5020/2", "a b", "a_b", "1:1/1.7"};
  const char* kAmounts[] = {"", "5", "12.50", "-5", "12.505", "1e2", "x"};
  const char* kDates[] = {"2026-12-01", "2026-01-31", "2027-04-01", "",
                          "2025-02-10"};
  auto any_record = [&] {
    return record(kNodes[random() % 5], kAmounts[random() % 7],
                  random() % 2 ? "Anna" : "Ёлка, Дед", kDates[random() % 5]);
  };
  save({any_record(), any_record()});
  open();
  for (int step = 0; step < 300; ++step) {
    std::vector<node_record> db = db_;
    std::vector<node_record> before;
    std::vector<node_record> after;
    // Kind 0 adds a record, kind 1 changes one, and kind 2 removes every record of one node
    // number. An empty database always adds.
    int kind = static_cast<int>(random() % 3);
    if (kind == 0 || db.empty()) {  // A
      kind = 0;
      db.push_back(any_record());
      after.push_back(db.back());
      // An empty |before| entry keeps the indexes of |before| and |after| in step; the change
      // itself gets a null pointer.
      before.emplace_back();
    } else if (kind == 1) {  // M
      node_record& r = db[random() % db.size()];
      before.push_back(r);
      if (random() % 3 == 0) r.node_number = kNodes[random() % 5];
      if (random() % 3 == 0) r.date_paid = kDates[random() % 5];
      // The new amount is the old leading decimal plus that of a chosen amount, so a total paid
      // can grow, shrink or stay the same.
      r.amount_paid = format_amount(leading_decimal(r.amount_paid) +
                                    leading_decimal(kAmounts[random() % 7]));
      after.push_back(r);
    } else {  // R, every record of a node number
      std::string node = db[random() % db.size()].node_number;
      for (auto it = db.begin(); it != db.end();) {
        if (it->node_number == node) {
          before.push_back(*it);
          after.emplace_back();
          it = db.erase(it);
        } else {
          ++it;
        }
      }
    }
    save(db);
    std::vector<RecordChange> changes;
    // The changes point into |before| and |after|, which do not grow after this point, so the
    // pointers stay valid through book_changes().
    for (size_t i = 0; i < before.size(); ++i) {
      changes.push_back(
          {kind == 0 ? nullptr : &before[i], kind == 2 ? nullptr : &after[i]});
    }
    // One step in ten leaves the database changed but unbooked, and the next start must make up
    // the booking.
    bool skipped = random() % 10 == 0;  // a crash before the journal
    if (!skipped) {
      ASSERT_TRUE(book_changes(books_, changes, kToday));
    }
    if (skipped || step % 50 == 0) {
      // The first start may book repairs; the second must find none, which proves each difference
      // is booked exactly once. Every 50 steps the books are checked even when nothing was
      // skipped.
      open();
      ASSERT_EQ(0, open().repairs) << "step " << step;
      expect_agreement();
      // Stopping at the first failure keeps later steps from piling up follow-on failures.
      if (HasFailure()) return;
    }
  }
  // Renewing the fees at the end must not leave any difference for the next start to book.
  ASSERT_TRUE(renew_fees(books_, source(), kToday));
  EXPECT_EQ(0, open().repairs);
  expect_agreement();
}

}  // namespace
