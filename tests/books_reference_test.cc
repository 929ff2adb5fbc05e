// The books against the tools that read them, which nobody here wrote:
// Debian's hledger and ledger. Both must read every journal the program
// writes, and their balance of every node must be the table's, to the
// cent.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "books.h"
#include "money.h"
#include "test_util.h"

namespace {

constexpr char kToday[] = "2026-12-17";
constexpr char kTomorrow[] = "2026-12-18";

// Runs |command| with sh and returns its standard output; sets |*status|
// to its exit status.
std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

bool on_path(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null").c_str()) ==
         0;
}

// The accounts and amounts of a flat balance report, "  $-1.50  nodes:x"
// a line; ledger writes a zero as "0". The total after the rule is left
// out.
std::map<std::string, Cents> read_balances(const std::string& report) {
  std::map<std::string, Cents> balances;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("----", 0) == 0) break;
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    size_t gap = line.find("  ", start);
    EXPECT_NE(std::string::npos, gap) << line;
    if (gap == std::string::npos) continue;
    std::string amount = line.substr(start, gap - start);
    std::string account = line.substr(line.find_first_not_of(' ', gap));
    Cents cents = 0;
    size_t length = 0;
    if (amount != "0") {
      EXPECT_TRUE(parse_dollars(amount, &cents, &length)) << line;
      EXPECT_EQ(amount.size(), length) << line;
    }
    balances[account] = cents;
  }
  return balances;
}

node_record node(std::string number, std::string sysop, std::string date,
                 std::string amount) {
  node_record r;
  r.node_number = std::move(number);
  r.bbs_name = "BBS " + r.node_number;
  r.sysop_name = std::move(sysop);
  r.date_paid = std::move(date);
  r.amount_paid = std::move(amount);
  return r;
}

class BooksReferenceTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!on_path("hledger") || !on_path("ledger")) {
      GTEST_SKIP()
          << "hledger and ledger are installed by scripts/install-deps";
    }
  }

  void save(const std::vector<node_record>& db) {
    std::string text;
    for (const node_record& r : db) text += format_record(r);
    write_file(kDatabaseFile, text);
    db_ = db;
  }

  RecordSource source() { return database_records(); }

  // Changes the database to |db| and books |changes|, as a command does.
  void change(const std::vector<node_record>& db,
              std::vector<RecordChange> changes, std::string_view note = {}) {
    for (RecordChange& c : changes) c.note = note;
    save(db);
    ASSERT_TRUE(book_changes(books_, changes, kToday));
    ASSERT_TRUE(renew_fees(books_, source(), kToday));
  }

  // The table's balances, summed by account.
  std::map<std::string, Cents> table_balances() {
    std::map<std::string, Cents> balances;
    for (const node_record& r : db_) {
      Cents cents = 0;
      EXPECT_TRUE(shown_cents(balance(r, kToday), &cents)) << r.node_number;
      balances[node_account(r.node_number)] += cents;
    }
    return balances;
  }

  // Both tools' balances of the node accounts equal the table's, and any
  // account no record has any more is at 0.
  void expect_tools_agree() {
    std::string file = books_.billing();
    int status = -1;
    std::string hledger = output_of(
        "hledger -f " + file + " bal '^nodes:' --flat --invert -E -e " +
            kTomorrow + " 2>&1",
        &status);
    EXPECT_EQ(0, status) << hledger;
    std::string ledger = output_of(
        "ledger -f " + file + " bal '^nodes:' --flat --invert --empty -e " +
            kTomorrow + " 2>&1",
        &status);
    EXPECT_EQ(0, status) << ledger;
    std::map<std::string, Cents> table = table_balances();
    for (const auto& [tool, report] :
         {std::pair{"hledger", hledger}, std::pair{"ledger", ledger}}) {
      SCOPED_TRACE(tool);
      std::map<std::string, Cents> balances = read_balances(report);
      for (const auto& [account, cents] : table) {
        EXPECT_EQ(cents, balances[account]) << account << "\n" << report;
        balances.erase(account);
      }
      for (const auto& [account, cents] : balances) {
        EXPECT_EQ(0, cents) << account << " is in no record\n" << report;
      }
    }
    std::string check =
        output_of("hledger -f " + file + " check 2>&1", &status);
    EXPECT_EQ(0, status) << check;
  }

  Books books_{"books"};
  std::vector<node_record> db_;
};

// Months of a coordinator's work, booked as the commands book them, with
// the odd records a database collects over the years.
TEST_F(BooksReferenceTest, ScriptedMonthsAgreeWithTheTable) {
  ASSERT_EQ(0, mkdir("books", 0755));
  std::vector<node_record> db = {
      node("2:5020/1234.7", "Ivan Petrov", "2026-01-15", "25"),
      node("2:5020/77", "Олег Сидоров", "2026-06-01", "12.50"),
      node("2:5020/88", "山田 太郎", "2025-11-30", "3.5e+01"),
      // Two records of one node share its account.
      node("1:249/108", "Ann Smith", "2026-09-01", "10"),
      node("1:249/108", "Ann Smith", "2026-11-20", "5"),
      // Hand-edited odd dates and amounts, as the table reads them.
      node("2:5020/500", "Year Zero", "", "100"),
      node("2:5020/501", "Slashes", "2026/10/05", "1,000"),
      node("2:5020/502", "Ahead", "2027-03-01", ""),
      node("2:5020/503", "Month 13", "2025-13-01", "abc"),
      node("2:5020/504", "Odd cents", "2026-09-09", "0.125"),
      node("2:5020/505", "Ties", "2026-07-01", "12.505"),
      node("2:5020/506", "Exponent", "2026-12-01", "1e3"),
      // Node numbers that are hard on account names.
      node("2:5020/600 x  y", "Blanks", "2026-12-01", "5"),
      node("2:5020/601\tz", "Tab", "2026-12-01", "5"),
      node("2:5020/602\xE3\x80\x80\xE3\x80\x80w", "Ideographic spaces",
           "2026-12-01", "5"),
      node("a;b,c(d)", "Semicolon; and, comma", "2026-12-01", "5"),
      node("bad \xFF utf8", "Latin-1 \xE9t\xE9", "2026-12-01", "5"),
  };
  save(db);
  BooksCheck check;
  ASSERT_TRUE(open_books(books_, source(), kToday, &check));
  EXPECT_TRUE(check.opened);
  expect_tools_agree();

  // A with an amount.
  node_record added = node("2:5020/9", "New Node", "2026-12-17", "15");
  db.push_back(added);
  change(db, {{nullptr, &added}});
  // M payments, a refund.
  node_record before = db[0];
  db[0].amount_paid = "40";
  change(db, {{&before, &db[0]}}, "cash; at the meeting");
  before = db[1];
  db[1].amount_paid = "2.5";
  change(db, {{&before, &db[1]}}, "refund, booked twice");
  // A node renamed, and paying as it is.
  before = db[2];
  db[2].node_number = "2:5020/89";
  db[2].amount_paid = "45";
  change(db, {{&before, &db[2]}});
  // R: both records of a node.
  std::vector<node_record> removed = {db[3], db[4]};
  db.erase(db.begin() + 3, db.begin() + 5);
  change(db, {{&removed[0], nullptr}, {&removed[1], nullptr}});
  expect_tools_agree();

  // A change the journal never heard of, repaired at the next start.
  db[5].amount_paid = "17.25";
  save(db);
  ASSERT_TRUE(open_books(books_, source(), kToday, &check));
  EXPECT_EQ(1, check.repairs);
  expect_tools_agree();

  // What the tools show of a booking: the note, the tags.
  int status;
  std::string tags = output_of(
      "hledger -f " + books_.billing() + " tags --values 2>&1", &status);
  EXPECT_EQ(0, status) << tags;
  for (const char* value :
       {"Олег Сидоров", "山田 太郎", "Semicolon; and; comma",
        "Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD", "2:5020/1234.7"}) {
    EXPECT_NE(std::string::npos, tags.find(std::string(value) + "\n"))
        << value << "\n"
        << tags;
  }
  std::string ledger = output_of(
      "ledger -f " + books_.billing() +
          " reg 'nodes:2:5020\\/1234.7' --format '%(payee)|%(tag(\"sysop\"))|"
          "%(amount)\\n' 2>&1",
      &status);
  EXPECT_EQ(0, status) << ledger;
  EXPECT_NE(std::string::npos,
            ledger.find("cash, at the meeting|Ivan Petrov|$-15.00\n"))
      << ledger;
  std::string hledger = output_of(
      "hledger -f " + books_.billing() + " reg 'nodes:2:5020/77' -O csv 2>&1",
      &status);
  EXPECT_EQ(0, status) << hledger;
  EXPECT_NE(std::string::npos,
            hledger.find("\"refund or correction: refund, booked twice\""))
      << hledger;
}

// Every prefix of the journal that a power cut could keep, once the start
// has cut its torn end, reads in both tools.
TEST_F(BooksReferenceTest, TheCutJournalReads) {
  ASSERT_EQ(0, mkdir("books", 0755));
  std::vector<node_record> db = {node("2:5020/1", "Ivan", "2026-11-01", "25"),
                                 node("2:5020/2", "Anna", "2026-11-01", "10")};
  save(db);
  ASSERT_TRUE(open_books(books_, source(), kToday));
  std::string whole = read_file(books_.payments());
  node_record before = db[1];
  db[1].amount_paid = "30";
  int64_t number = 3;
  std::string payment =
      change_transactions({{&before, &db[1]}}, kToday, &number);
  save(db);
  // Every line once, and every byte of the last amount, where a cut reads
  // differently in hledger and in ledger ("$20." is no amount to ledger).
  std::vector<size_t> cuts;
  for (size_t cut = 1; cut < payment.size(); cut += 11) cuts.push_back(cut);
  for (size_t cut = payment.size() - 12; cut < payment.size(); ++cut) {
    cuts.push_back(cut);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    write_file(books_.payments(), whole + payment.substr(0, cut));
    ASSERT_TRUE(open_books(books_, source(), kToday));
    expect_tools_agree();
  }
}

}  // namespace
