// The books end to end: months of a coordinator's work through pipes, on
// a clock set for each session, read back with Debian's hledger and
// ledger; the answers of --pay, --history, --received and --arrears in
// exact bytes; a program killed between the database and the journal.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "screens.h"

namespace {

using Record = std::vector<std::string>;

// Joins the fields with CRLF after each one, the form the records take in node_db.dbt, so tests
// can write a database file directly.
std::string stored(const Record& record) {
  std::string text;
  for (const std::string& field : record) text += field + "\r\n";
  return text;
}

// Joins the fields with a bare newline after each, the form in which an A or M command reads a
// record from the pipe, one field per prompt.
std::string typed(const Record& record) {
  std::string text;
  for (const std::string& field : record) text += field + "\n";
  return text;
}

// Builds an eleven-field record in which field 9 is the date paid and field 10 the amount paid;
// the tests change paid[10] to make an M payment.
Record node(std::string number, std::string sysop, std::string date,
            std::string amount) {
  return {number, "BBS " + number, sysop,    "1-555-0100", "1 Main St", "Town",
          "ON",   "K1A",           "Canada", date,         amount};
}

// Runs |command| with sh and returns its standard output; sets |*status|.
std::string output_of(const std::string& command, int* status) {
  // If popen fails, the output is empty and *status keeps the caller's value, which the callers
  // set to -1 beforehand.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  int result = pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

bool on_path(const char* name) {
  // Asks sh's command -v so the lookup follows the same PATH that popen's shell will use.
  return system((std::string("command -v ") + name + " >/dev/null").c_str()) ==
         0;
}

// Cents of "$-12.50", "$ 12.50" or ledger's "0".
long long cents_of(std::string text) {
  // Only the sign and the digits are kept: "$-12.50" gives the digits "1250" and the sign, so
  // -1250 cents.
  std::string digits;
  bool negative = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') digits += c;
  }
  long long cents = digits.empty() ? 0 : std::stoll(digits);
  // A bare whole number such as ledger's "0" has no point, so it is scaled to cents: 0 stays 0.
  if (text.find('.') == std::string::npos) cents *= 100;
  return negative ? -cents : cents;
}

// The balances of a flat report of either tool: account -> cents.
std::map<std::string, long long> tool_balances(const std::string& report) {
  std::map<std::string, long long> balances;
  std::istringstream in(report);
  std::string line;
  // Stops at the "----" rule, so the report's total line is never taken for an account.
  while (std::getline(in, line) && line.rfind("----", 0) != 0) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // The amount runs up to the first double space: "  $-1.50  nodes:x" maps "nodes:x" to -150.
    size_t gap = line.find("  ", start);
    if (gap == std::string::npos) continue;
    balances[line.substr(line.find_first_not_of(' ', gap))] =
        cents_of(line.substr(start, gap - start));
  }
  return balances;
}

// The balances of T's rows, summed by node account: the node column is
// as wide as the header says.
std::map<std::string, long long> table_balances(const std::string& out) {
  std::map<std::string, long long> balances;
  // Searches from the end so that, after several screens, only the last table printed is read.
  size_t header = out.rfind("Node #");
  // The node column's width is taken from the header's spacing, because node numbers can contain
  // spaces and cannot be split on blanks.
  size_t width = out.find("Sysop Name", header) - header - 3;
  std::istringstream in(
      out.substr(out.find('\n', out.find("---", header)) + 1));
  std::string line;
  // Rows start on the line after the header's dashes and end at the first line without a dollar
  // sign.
  while (std::getline(in, line) && line.find('$') != std::string::npos) {
    std::string number = line.substr(0, width);
    number.erase(number.find_last_not_of(' ') + 1);
    // Summed per account, so two records of one node add up, as they do in a single journal
    // account; the last '$' starts the balance column.
    balances["nodes:" + number] += cents_of(line.substr(line.rfind('$')));
  }
  return balances;
}

// Every test gets a fresh TempDir as the program's working directory, with a vexlor.ini that keeps
// the books in books/.
class BooksPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.file("vexlor.ini"), "[journal]\ndirectory = books\n");
    mkdir(dir_.file("books").c_str(), 0755);
  }

  // A non-empty failure from the runner fails the test, but the result is still returned so later
  // checks can report more.
  PipeResult run(std::string_view input,
                 const std::vector<std::string>& args = {}) {
    PipeResult result = run_with_arguments(dir_.path(), args, input);
    EXPECT_EQ("", result.failure);
    return result;
  }

  std::string file(const char* name) {
    // A missing file reads as empty, so comparisons against it still run.
    return read_file(dir_.file(name)).value_or("");
  }

  // The balance of every node of the table at the clock's |date|, in
  // hledger's and ledger's reading of the books on the day after, and
  // hledger's check of them.
  void expect_tools_agree(const std::string& tomorrow) {
    if (!on_path("hledger") || !on_path("ledger")) {
      ADD_FAILURE() << "hledger and ledger: scripts/install-deps installs them";
      return;
    }
    // Runs a separate session that shows the table and quits, so the balances come from the
    // program's own screen.
    std::map<std::string, long long> table = table_balances(run("t\nq\n").out);
    ASSERT_FALSE(table.empty());
    std::string billing = dir_.file("books/billing.journal");
    int status = -1;
    // -e is an exclusive end date in both tools, so passing the next day includes everything
    // booked on the clock's date; --invert flips the node accounts' sign to match the table's.
    for (const std::string& command :
         {"hledger -f " + billing + " bal '^nodes:' --flat --invert -E -e " +
              tomorrow,
          "ledger -f " + billing +
              " bal '^nodes:' --flat --invert --empty -e " + tomorrow}) {
      SCOPED_TRACE(command);
      std::string report = output_of(command + " 2>&1", &status);
      EXPECT_EQ(0, status) << report;
      std::map<std::string, long long> books = tool_balances(report);
      for (const auto& [account, cents] : table) {
        EXPECT_EQ(cents, books[account]) << account << "\n" << report;
        // Each matched account is erased, so what remains belongs to no record, such as a removed
        // node, and must balance to zero.
        books.erase(account);
      }
      for (const auto& [account, cents] : books) {
        EXPECT_EQ(0, cents) << account << " is in no record\n" << report;
      }
    }
    // hledger check also validates the journal as a whole, beyond the balances.
    std::string check =
        output_of("hledger -f " + billing + " check 2>&1", &status);
    EXPECT_EQ(0, status) << check;
  }

  TempDir dir_;
};

const Record kIvan = node("2:5020/1", "Иван Петров", "2025-12-01", "25");
const Record kYamada = node("2:5020/2", "山田 太郎", "2026-01-05", "");
const Record kAnnFirst = node("1:249/108", "Ann Smith", "2025-10-01", "10");
const Record kAnnSecond = node("1:249/108", "Ann Smith", "2025-11-15", "5");
// Hand-edited: a date read as year 0, an amount with three decimals; a
// date with slashes and month 13, an amount with an exponent.
const Record kOdd = node("2:5020/3", "Odd", "", "12.505");
const Record kOdder = node("2:5020/4", "Odder", "2025/13/01", "1e2");

TEST_F(BooksPipeTest, ScriptedMonthsAgreeWithTheTable) {
  write_file(dir_.file("node_db.dbt"),
             stored(kIvan) + stored(kYamada) + stored(kAnnFirst) +
                 stored(kAnnSecond) + stored(kOdd) + stored(kOdder));
  {
    // The fake clock dates everything booked within this scope; each session block has its own
    // clock.
    FakeNow clock("2026-01-10 10:00:00");
    PipeResult start = run("q\n");
    EXPECT_TRUE(exited_with_zero(start.status)) << start.err;
    // The first start opens the books; a second start must print the same screen.
    EXPECT_EQ(start.out, run_with_arguments(dir_.path(), {}, "q\n").out);
    expect_tools_agree("2026-01-11");
  }
  {
    FakeNow clock("2026-02-03 09:30:00");
    // A with an amount, M paying through a pipe, --pay with a note.
    Record added = node("2:5020/9", "Новый", "2026-02-01", "15");
    Record paid = kIvan;
    // Raises Ivan's amount from 25 to 30, a payment of 5 booked through M.
    paid[10] = "30";
    PipeResult session =
        run("a\n" + typed(added) + "m\n2:5020/1\n" + typed(paid) + "q\n");
    EXPECT_TRUE(exited_with_zero(session.status)) << session.err;
    // The note's semicolon is written as a comma in the journal, as the later search for "cash, at
    // the club" expects.
    PipeResult pay = run("", {"--pay", "2:5020/2", "20", "cash; at the club"});
    EXPECT_EQ("2:5020/2: paid $20.00 in all, balance $15.00\n", pay.out);
    EXPECT_EQ("", pay.err);
    EXPECT_TRUE(exited_with_zero(pay.status));
    expect_tools_agree("2026-02-04");
  }
  {
    FakeNow clock("2026-03-15 18:00:00");
    // A refund, a node renamed while it pays, a node removed; C to a
    // later month before a payment, which the clock still dates.
    PipeResult refund = run("", {"--pay", "2:5020/1", "-10", "booked twice"});
    EXPECT_EQ("2:5020/1: paid $45.00 in all, balance $30.00\n", refund.out);
    Record renamed = node("2:5020/10", "Новый", "2026-02-01", "5");
    // Renames 2:5020/9 to 2:5020/10, removes 2:5020/4, moves the table's date to June, then pays
    // Yamada.
    PipeResult session =
        run("m\n2:5020/9\n" + typed(renamed) + "r\n2:5020/4\n" +
            "c\n2026-06-01\nm\n2:5020/2\n" +
            typed(node("2:5020/2", "山田 太郎", "2026-01-05", "7")) + "q\n");
    EXPECT_TRUE(exited_with_zero(session.status)) << session.err;
    expect_tools_agree("2026-03-16");
  }
  std::string payments = file("books/payments.journal");
  // The C command's date never dates a booking: the June session's payment is dated by the clock,
  // 2026-03-15.
  EXPECT_EQ(std::string::npos, payments.find("2026-06")) << payments;
  EXPECT_NE(std::string::npos, payments.find("2026-03-15 * (13) payment\n"
                                             "    ; node: 2:5020/2\n"
                                             "    ; sysop: 山田 太郎\n"
                                             "    nodes:2:5020/2  $-7.00\n"
                                             "    assets:cash  $7.00\n"))
      << payments;
  EXPECT_NE(std::string::npos,
            payments.find("2026-03-15 * (9) refund or correction: booked "
                          "twice\n"
                          "    ; node: 2:5020/1\n"
                          "    ; sysop: Иван Петров\n"
                          "    nodes:2:5020/1  $10.00\n"
                          "    assets:cash  $-10.00\n"))
      << payments;
  EXPECT_NE(std::string::npos,
            payments.find("2026-02-03 * (8) cash, at the club\n"))
      << payments;
  {
    FakeNow clock("2026-04-02 08:00:00");
    // Hand edits the books never saw: the next start books them once.
    std::string db = file("node_db.dbt");
    size_t at = db.find("12.505");
    ASSERT_NE(std::string::npos, at);
    // 17.125 - 12.505 = 4.62, which the next start must book as $-4.62 on the node against
    // equity:unjournaled, marked "!".
    db.replace(at, 6, "17.125");
    write_file(dir_.file("node_db.dbt"), db);
    PipeResult start = run("q\n");
    EXPECT_TRUE(exited_with_zero(start.status)) << start.err;
    EXPECT_NE(std::string::npos,
              file("books/payments.journal")
                  .find("2026-04-02 ! (14) difference to node_db.dbt found at "
                        "start-up\n"
                        "    ; node: 2:5020/3\n"
                        "    ; sysop: Odd\n"
                        "    nodes:2:5020/3  $-4.62\n"
                        "    equity:unjournaled  $4.62\n"));
    std::string before = file("books/payments.journal");
    // A second start finds no difference and so books nothing again.
    run("q\n");
    EXPECT_EQ(before, file("books/payments.journal"));
    expect_tools_agree("2026-04-03");
  }
}

// The same session with the books and without: the same bytes on the
// screen and in the database; without [journal], no file of the books.
TEST_F(BooksPipeTest, ThroughAPipeTheBooksChangeNoByte) {
  // The same database in a directory without vexlor.ini, where the program keeps no books.
  TempDir plain;
  std::string db = stored(kIvan) + stored(kAnnFirst) + stored(kAnnSecond);
  write_file(dir_.file("node_db.dbt"), db);
  write_file(plain.file("node_db.dbt"), db);
  Record paid = kIvan;
  paid[10] = "5";
  std::string session = "a\n" +
                        typed(node("2:5020/9", "X", "2026-03-01", "15")) +
                        "m\n2:5020/1\n" + typed(paid) + "r\n1:249/108\n" +
                        "t\nf\nc\n2026-05-01\nt\nq\n";
  // The first start opens the books, and says so; no later one says a
  // thing.
  PipeResult opening = run("q\n");
  EXPECT_EQ(
      "vexlor: books/payments.journal: the books opened with 2 node "
      "balances\n",
      opening.err);
  // Opening the books writes only to standard error; the screen matches the one from the plain
  // directory.
  EXPECT_EQ(run_with_arguments(plain.path(), {}, "q\n").out, opening.out);
  PipeResult with = run(session);
  PipeResult without = run_with_arguments(plain.path(), {}, session);
  EXPECT_EQ(without.out, with.out);
  EXPECT_EQ(without.err, with.err);
  EXPECT_EQ(without.status, with.status);
  EXPECT_EQ(read_file(plain.file("node_db.dbt")), file("node_db.dbt"));
  EXPECT_EQ(read_file(plain.file("table")), file("table"));
  // The plain directory gains only the backup and the table, and no journal file.
  EXPECT_EQ((std::set<std::string>{"node_db.dbt", "node_db.bak", "table"}),
            list_dir(plain.path()));
  EXPECT_EQ((std::set<std::string>{"billing.journal", "fees.journal",
                                   "payments.journal"}),
            list_dir(dir_.file("books")));
  // --arrears also works without books and writes no file.
  PipeResult arrears = run_with_arguments(plain.path(), {"--arrears"}, "");
  EXPECT_TRUE(exited_with_zero(arrears.status)) << arrears.err;
  EXPECT_EQ((std::set<std::string>{"node_db.dbt", "node_db.bak", "table"}),
            list_dir(plain.path()));
}

TEST_F(BooksPipeTest, Answers) {
  write_file(
      dir_.file("node_db.dbt"),
      stored(kIvan) + stored(kYamada) + stored(kAnnFirst) + stored(kAnnSecond));
  // This and the three payments below form the history the cases read back.
  run("q\n");  // opens the books on 2026-03-05
  run("", {"--pay", "2:5020/1", "15", "January"});
  run("", {"--pay", "2:5020/2", "12.50"});
  run("", {"--pay", "2:5020/1", "-5"});
  static const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"--history", "2:5020/1"},
       "2026-03-05  $25.00  opening balance       paid $25.00\n"
       "2026-03-05  $15.00  January               paid $40.00\n"
       "2026-03-05  $-5.00  refund or correction  paid $35.00\n"
       "3 transactions, $35.00 paid in all\n"},
      {{"--received"},
       "2026-03-05  2:5020/1  $15.00  January\n"
       "2026-03-05  2:5020/2  $12.50  payment\n"
       "2026-03-05  2:5020/1  $-5.00  refund or correction\n"
       "3 payments, $22.50 received in 2026-03\n"},
      {{"--received", "2026-02"}, "0 payments, $0.00 received in 2026-02\n"},
      {{"--arrears"},
       "1:249/108  Ann Smith  BBS 1:249/108  $-30.00  6 months behind\n"
       "1 node owing $30.00 in all\n"},
      {{"--arrears", "6"},
       "1:249/108  Ann Smith  BBS 1:249/108  $-30.00  6 months behind\n"
       "1 node owing $30.00 in all\n"},
      {{"--arrears", "7"}, "0 nodes owing $0.00 in all\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    PipeResult result = run("", c.args);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with_zero(result.status));
  }
}

// Each bad argument yields one line on standard error, nothing on standard output and exit status
// 2.
TEST_F(BooksPipeTest, TroubleIsOneLineAndNothingBooked) {
  std::string db = stored(kIvan) + stored(kAnnFirst) + stored(kAnnSecond);
  write_file(dir_.file("node_db.dbt"), db);
  run("q\n");
  std::string journal = file("books/payments.journal");
  static const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"--pay", "9:9/9", "10"},
       "vexlor: --pay: no record has the node number 9:9/9\n"},
      {{"--pay", "1:249/108", "10"},
       "vexlor: --pay: 2 records have the node number 1:249/108; nothing was "
       "booked\n"},
      {{"--pay", "2:5020/1", "12,50"},
       "vexlor: --pay: 12,50 is no amount in dollars, such as 25 or 12.50\n"},
      {{"--pay", "2:5020/1", ""},
       "vexlor: --pay:  is no amount in dollars, such as 25 or 12.50\n"},
      {{"--received", "2026-13"},
       "vexlor: --received: 2026-13 is no month YYYY-MM\n"},
      {{"--arrears", "three"},
       "vexlor: --arrears: three is no number of months\n"},
      {{"--arrears", "0"}, "vexlor: --arrears: 0 is no number of months\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    PipeResult result = run("", c.args);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(c.err, result.err);
    EXPECT_TRUE(exited_with(result.status, 2));
  }
  // After all the failed commands, the database and the journal are still byte for byte as before.
  EXPECT_EQ(db, file("node_db.dbt"));
  EXPECT_EQ(journal, file("books/payments.journal"));
  // Without the books, the answers that need them say so.
  remove(dir_.file("vexlor.ini").c_str());
  for (const char* option : {"--history", "--received"}) {
    std::vector<std::string> args = {option};
    // option is a const char*, so it is compared through string_view, by content rather than by
    // address.
    if (option == std::string_view("--history")) args.push_back("2:5020/1");
    PipeResult result = run("", args);
    EXPECT_EQ("vexlor: no books kept ([journal] in vexlor.ini)\n", result.err);
    EXPECT_TRUE(exited_with(result.status, 2));
  }
}

// A real SIGKILL right at the journal's write, after the database's:
// the next start books what the journal lacks, and the books agree.
TEST_F(BooksPipeTest, KilledBetweenTheDatabaseAndTheJournal) {
  if (!on_path("strace")) GTEST_SKIP() << "strace: scripts/install-deps";
  // A launcher configured outside the test would be the process strace starts, so the program
  // itself would go unwatched.
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "strace would watch " << program_launcher()
                 << ", not the program";
  }
  write_file(dir_.file("node_db.dbt"), stored(kIvan) + stored(kYamada));
  run("q\n");
  std::string journal = file("books/payments.journal");
  std::string launcher = dir_.file("kill-at-journal-write");
  // -P limits tracing to books/payments.journal, and -f follows child processes; the first write
  // to the journal gets SIGKILL, after the database file has been written.
  write_file(launcher,
             "#!/bin/sh\n"
             "exec strace -f -qq -o /dev/null -P books/payments.journal "
             "-e trace=write,pwrite64,writev,pwritev "
             "-e inject=write,pwrite64,writev,pwritev:signal=SIGKILL:when=1 "
             "\"$@\"\n");
  chmod(launcher.c_str(), 0755);
  // run_with_arguments starts the program through VEXLOR_LAUNCHER; it is unset right away, so
  // later runs in this test start the program directly.
  setenv("VEXLOR_LAUNCHER", launcher.c_str(), 1);
  PipeResult killed = run("", {"--pay", "2:5020/1", "10"});
  unsetenv("VEXLOR_LAUNCHER");
  // Either the signal itself or a nonzero exit passing it on is accepted as a killed program.
  ASSERT_TRUE(WIFSIGNALED(killed.status) ||
              (WIFEXITED(killed.status) && WEXITSTATUS(killed.status) != 0))
      << killed.status;
  // The database has the payment; the journal does not.
  EXPECT_NE(std::string::npos, file("node_db.dbt").find("\r\n35\r\n"));
  EXPECT_EQ(journal, file("books/payments.journal"));
  PipeResult start = run("q\n");
  EXPECT_TRUE(exited_with_zero(start.status)) << start.err;
  // The next start books the missing 10 as an unchecked difference, entry number 3.
  EXPECT_NE(std::string::npos,
            file("books/payments.journal")
                .find("2026-03-05 ! (3) difference to node_db.dbt found at "
                      "start-up\n"
                      "    ; node: 2:5020/1\n"
                      "    ; sysop: Иван Петров\n"
                      "    nodes:2:5020/1  $-10.00\n"
                      "    equity:unjournaled  $10.00\n"));
  expect_tools_agree("2026-03-06");
}

}  // namespace
