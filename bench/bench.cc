// Times vexlor's commands as a user meets them, each a whole process, against
// a peer process that does the least file work the command needs, and
// prints one table of medians with every ratio beside its target.
//
//   vexlor_bench [--records 10000,100000] [--repetitions 5] [--dir DIR]
//                [--vexlor PATH] [--peer PATH] [--make-db PATH]
//                [--template PATH] [--cases FTRGAPS]
//
// Both sides of a pair are started alike: fork and exec from this driver,
// standard output to /dev/null, and timed from the fork to the wait4 that
// reaps them. vexlor reads its menu commands from a file on standard input;
// the peers are `cp` and the plain C of peer.c. Every run gets a freshly
// made directory holding a copy of the database (make_db.py) and starts
// after a sync(), so no write-back of an earlier run is paid for. A pair is
// the peer run, then vexlor's; the pairs of all cases are interleaved, and
// each ratio is the median of the ratios of its pairs. Peak memory is the
// ru_maxrss wait4 reports for the process.
//
// P and S run with the books on ([journal] in vexlor.ini), whose journal
// holds three transactions a record: an opening balance and two payments,
// 300,000 on 100,000 records. P is `vexlor --pay` against the M of a
// menu without the books, S a start that finds the books in agreement and
// quits, against `cat` of the database and the journal.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "books.h"
#include "database.h"
#include "files.h"
#include "menu.h"
#include "numbers.h"
#include "receipt_names.h"
#include "receipt_template.h"
#include "receipts.h"
#include "text_file.h"

#ifndef VEXLOR_SOURCE_DIR
#define VEXLOR_SOURCE_DIR "."
#endif
#ifndef VEXLOR_BINARY
#define VEXLOR_BINARY "vexlor"
#endif
#ifndef VEXLOR_PEER_BINARY
#define VEXLOR_PEER_BINARY "vexlor_bench_peer"
#endif

namespace {

namespace fs = std::filesystem;

std::string g_work_dir;  // everything the benchmark writes; removed at exit
std::string g_letters = "FTRGAPS";  // the cases to run, from --cases

void remove_work_dir() {
  if (g_work_dir.empty()) return;
  std::error_code ignored;
  fs::remove_all(g_work_dir, ignored);
}

[[noreturn]] void die(const std::string& what, int err = 0) {
  fflush(stdout);
  if (err != 0) {
    fprintf(stderr, "vexlor_bench: %s: %s\n", what.c_str(), strerror(err));
  } else {
    fprintf(stderr, "vexlor_bench: %s\n", what.c_str());
  }
  remove_work_dir();
  exit(1);
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) die("cannot write " + path);
}

void fsync_path(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path, errno);
  if (fsync(fd) != 0) die(path, errno);
  close(fd);
}

uintmax_t file_size(const std::string& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  if (error) die(path, error.value());
  return size;
}

struct Sample {
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
};

// Runs |args| in |dir| with standard input from |input| and standard output
// to /dev/null, and waits for it, which must exit with 0.
Sample run_process(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& input) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  fflush(nullptr);
  double start = now_seconds();
  // fork, not posix_spawn: a vfork'd child borrows this process's memory
  // until the exec, and Linux would count this process's peak as its own.
  pid_t pid = fork();
  if (pid < 0) die("fork", errno);
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4", errno);
  }
  Sample sample;
  sample.wall = now_seconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(args[0] + " in " + dir + " failed (status " + std::to_string(status) +
        ")");
  }
  sample.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  sample.peak_kib = usage.ru_maxrss;
  return sample;
}

// A database of one size, made once, and what the cases need to know of it.
struct Input {
  int records = 0;
  std::string dir;  // the database, the template and the command files
  uintmax_t db_bytes = 0;
  std::string target;  // the node number Remove takes out: the middle one
  uintmax_t target_bytes = 0;
  uintmax_t added_bytes = 0;     // the record Add appends
  size_t receipt_names = 0;      // distinct: equal names replace each other
  uintmax_t payments_bytes = 0;  // of the books' payments.journal

  std::string path(const char* name) const { return dir + "/" + name; }
};

// Runs |body| in a child process, which must exit with 0. What the child
// allocates is gone with it: this process stays small, and so does every
// process it forks, whose peak memory counts what it had before its exec.
void in_child(const std::function<void()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) die("fork", errno);
  if (pid == 0) {
    body();
    fflush(nullptr);
    _exit(0);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid", errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("preparation failed");
}

// receipts.list: the size and name of every receipt G writes, in order, as
// rendered for today's date, which is what vexlor bills as of; summary: the
// node Remove takes out and the count of distinct receipt names.
void list_receipts(const Input& input) {
  std::vector<std::string> lines;
  {
    FILE* file = fopen(input.path(kTemplateFile).c_str(), "rbe");
    if (file == nullptr) die(kTemplateFile, errno);
    LineReader in(file);
    std::string line;
    while (in.read_line(&line)) lines.push_back(line);
    fclose(file);
  }
  std::string date = format_date(time(nullptr));
  FILE* db = fopen(input.path(kDatabaseFile).c_str(), "rbe");
  if (db == nullptr) die(kDatabaseFile, errno);
  LineReader in(db);
  node_record record;
  std::string list;
  std::unordered_set<std::string> names;
  std::vector<node_record> all;
  while (read_record(in, &record)) {
    std::string name = receipt_file_name(record.node_number);
    size_t size = render_receipt(lines, record, date).size();
    list += std::to_string(size) + " " + name + "\n";
    names.insert(name);
    all.push_back(record);
  }
  fclose(db);
  if (all.empty()) die("empty database");
  write_text(input.path("receipts.list"), list);
  const node_record& target = all[all.size() / 2];
  // M through a pipe: every field again as it is, and 10 dollars paid.
  std::string answers;
  for (auto field : kRecordFields) {
    answers += field == &node_record::amount_paid ? "10" : target.*field;
    answers += "\n";
  }
  write_text(input.path("cmds.m"),
             "m\n" + target.node_number + "\n" + answers + "q\n");
  write_text(input.path("summary"),
             target.node_number + "\n" +
                 std::to_string(format_record(target).size()) + " " +
                 std::to_string(names.size()) + "\n");
}

// The menu commands of every case, and the record Add appends.
void write_commands(Input* input) {
  write_text(input->path("cmds.f"), "f\nq\n");
  write_text(input->path("cmds.t"), "t\nq\n");
  write_text(input->path("cmds.g"), "g\nq\n");
  write_text(input->path("cmds.q"), "q\n");
  write_text(input->path("cmds.r"), "r\n" + input->target + "\nq\n");
  node_record added = {
      "1:234/5678",     "Bench BBS",  "Bench Sysop", "1-234-567-8901",
      "1 Bench Street", "Benchton",   "ON",          "K1A 0B1",
      "Canada",         "2025-01-01", "25"};
  std::string answers;
  for (auto field : kRecordFields) answers += added.*field + "\n";
  write_text(input->path("cmds.a"), "a\n" + answers + "q\n");
  std::string stored = format_record(added);
  write_text(input->path("record.txt"), stored);
  input->added_bytes = stored.size();
}

constexpr char kSettingsText[] = "[journal]\n";
const char* const kBookFiles[] = {kPaymentsJournalFile, kFeesJournalFile,
                                  kBillingJournalFile, kSettingsFile};

RecordSource database_source(const std::string& path) {
  return [path](const std::function<void(const RowFields&)>& visit) {
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr) die(path, errno);
    LineReader in(file);
    int err = database_rows(in, visit);
    fclose(file);
    return err;
  };
}

// The books of the database in books/: opened on the database as made,
// then two payments a record booked in random order, which the database
// then holds too. Amounts are whole quarters, as make_db.py's, so every
// sum is exact.
void make_books(const Input& input) {
  std::string dir = input.path("books");
  fs::create_directory(dir);
  std::string db = dir + "/" + kDatabaseFile;
  fs::copy_file(input.path(kDatabaseFile), db);
  std::vector<node_record> all;
  {
    FILE* file = fopen(db.c_str(), "rbe");
    if (file == nullptr) die(db, errno);
    LineReader in(file);
    node_record record;
    while (read_record(in, &record)) all.push_back(record);
    fclose(file);
  }
  Books books{dir};
  std::string today = format_date(time(nullptr));
  if (!open_books(books, database_source(db), today)) die("cannot open books");
  std::vector<size_t> order;
  for (size_t i = 0; i < 2 * all.size(); ++i) order.push_back(i % all.size());
  srand(1);
  for (size_t i = order.size(); i > 1; --i) {
    std::swap(order[i - 1], order[static_cast<size_t>(rand()) % i]);
  }
  std::string text;
  int64_t number = static_cast<int64_t>(all.size()) + 1;
  for (size_t i : order) {
    node_record before = all[i];
    double paid = (1 + rand() % 200) * 0.25;
    all[i].amount_paid =
        format_amount(leading_decimal(before.amount_paid) + paid);
    text += change_transactions({{&before, &all[i]}}, today, &number);
  }
  JournalEnd end;
  if (read_journal_end(books.payments(), &end) != 0 ||
      append_to_journal(books.payments(), end, text) != 0) {
    die("cannot write " + books.payments());
  }
  std::string stored;
  for (const node_record& record : all) stored += format_record(record);
  write_text(db, stored);
  if (!renew_fees(books, database_source(db), today)) die("cannot renew fees");
  write_text(dir + "/" + kSettingsFile, kSettingsText);
}

Input prepare(int records, const std::string& make_db,
              const std::string& template_path) {
  Input input;
  input.records = records;
  input.dir = g_work_dir + "/db-" + std::to_string(records);
  fs::create_directory(input.dir);
  run_process(
      {"/usr/bin/env", "python3", make_db, "--out", input.path(kDatabaseFile),
       "--records", std::to_string(records), "--seed", "1"},
      input.dir, "/dev/null");
  fs::copy_file(template_path, input.path(kTemplateFile));
  input.db_bytes = file_size(input.path(kDatabaseFile));
  in_child([&input] { list_receipts(input); });
  std::ifstream summary(input.path("summary"));
  std::getline(summary, input.target);
  summary >> input.target_bytes >> input.receipt_names;
  if (!summary) die("cannot read " + input.path("summary"));
  write_commands(&input);
  if (g_letters.find_first_of("PS") != std::string::npos) {
    in_child([&input] { make_books(input); });
    input.payments_bytes =
        file_size(input.path("books") + "/" + kPaymentsJournalFile);
  }
  return input;
}

struct Programs {
  std::string vexlor;
  std::string peer;
};

// Checks of what a run left behind, so that a fast figure is never one of
// a command that did nothing.

void expect_size(const std::string& path, uintmax_t bytes) {
  if (file_size(path) != bytes) {
    die(path + ": " + std::to_string(file_size(path)) + " bytes, expected " +
        std::to_string(bytes));
  }
}

size_t count_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>(),
                                        '\n'));
}

size_t count_receipts(const std::string& dir) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".txt") && name != kTemplateFile) ++count;
  }
  return count;
}

void check_nothing(const Input&, const std::string&) {}

void check_copy(const Input& input, const std::string& dir) {
  expect_size(dir + "/copy.dbt", input.db_bytes);
}

void check_table(const Input& input, const std::string& dir) {
  size_t lines = count_lines(dir + "/" + kTableFile);
  if (lines != static_cast<size_t>(input.records) + 2) {
    die(dir + "/table: " + std::to_string(lines) + " lines");
  }
}

void check_two_copies(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.new", input.db_bytes);
  expect_size(dir + "/node_db.bak", input.db_bytes);
}

void check_remove(const Input& input, const std::string& dir) {
  expect_size(dir + "/" + kDatabaseFile, input.db_bytes - input.target_bytes);
  expect_size(dir + "/node_db.bak", input.db_bytes);
  if (fs::exists(dir + "/node_db.new")) die(dir + ": node_db.new left");
}

void check_receipts(const Input& input, const std::string& dir) {
  size_t count = count_receipts(dir);
  if (count != input.receipt_names) {
    die(dir + ": " + std::to_string(count) + " receipts, expected " +
        std::to_string(input.receipt_names));
  }
}

void check_added(const Input& input, const std::string& dir) {
  expect_size(dir + "/" + kDatabaseFile, input.db_bytes + input.added_bytes);
}

// M and --pay run on the books' database, whose amounts the payments of
// the journal changed.
void check_modified(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.bak",
              file_size(input.path("books") + "/" + kDatabaseFile));
}

void check_paid(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.bak",
              file_size(input.path("books") + "/" + kDatabaseFile));
  if (file_size(dir + "/" + kPaymentsJournalFile) <= input.payments_bytes) {
    die(dir + ": --pay booked nothing in the journal");
  }
}

// A start finds the books in agreement: it writes nothing.
void check_books_unchanged(const Input& input, const std::string& dir) {
  expect_size(dir + "/" + kPaymentsJournalFile, input.payments_bytes);
  for (const char* name : {kFeesJournalFile, kDatabaseFile}) {
    expect_size(dir + "/" + name, file_size(input.path("books") + "/" + name));
  }
}

// One side of a pair: how to start it and what it must leave behind.
struct Side {
  const char* name;
  std::vector<std::string> (*args)(const Input&, const Programs&);
  const char* commands;  // in the input directory; nullptr: /dev/null
  void (*check)(const Input&, const std::string&);
  // What the run's directory holds: the database as made, or the
  // database of the books and, with |settings|, the books on.
  bool books = false;
  bool settings = false;
};

std::vector<std::string> vexlor_args(const Input&, const Programs& p) {
  return {p.vexlor};
}
std::vector<std::string> cp_args(const Input&, const Programs&) {
  return {"/bin/cp", kDatabaseFile, "copy.dbt"};
}
std::vector<std::string> copy_fsync_args(const Input&, const Programs& p) {
  return {p.peer, "copy-fsync", kDatabaseFile, "copy.dbt"};
}
std::vector<std::string> two_copies_args(const Input&, const Programs& p) {
  return {p.peer, "copy-fsync", kDatabaseFile, "node_db.new", "node_db.bak"};
}
std::vector<std::string> receipts_args(const Input& input, const Programs& p) {
  return {p.peer, "receipts", input.path("receipts.list")};
}
std::vector<std::string> append_args(const Input& input, const Programs& p) {
  return {p.peer, "read-append", kDatabaseFile, input.path("record.txt")};
}
std::vector<std::string> pay_args(const Input& input, const Programs& p) {
  return {p.vexlor, "--pay", input.target, "10"};
}
std::vector<std::string> cat_args(const Input&, const Programs&) {
  return {"/bin/cat", kDatabaseFile, kPaymentsJournalFile};
}

struct Case {
  char letter;  // the menu command, as --cases names it
  Side peer;
  Side program;
  double target;  // the most the program may take, in peer times
  bool needs_template;
};

const Case kCases[] = {
    {'F',
     {"cp of the database + fsync", copy_fsync_args, nullptr, check_copy},
     {"F: Table-to-file", vexlor_args, "cmds.f", check_table},
     2.5,
     false},
    {'T',
     {"cp of the database", cp_args, nullptr, check_copy},
     {"T: Table to /dev/null", vexlor_args, "cmds.t", check_nothing},
     2.5,
     false},
    {'R',
     {"2x (copy + fsync)", two_copies_args, nullptr, check_two_copies},
     {"R: Remove one node", vexlor_args, "cmds.r", check_remove},
     1.3,
     false},
    {'G',
     {"C loop: temp + write + rename", receipts_args, nullptr, check_receipts},
     {"G: Generate receipts", vexlor_args, "cmds.g", check_receipts},
     1.5,
     true},
    {'A',
     {"read all + fsync'd append", append_args, nullptr, check_added},
     {"A: Add one node", vexlor_args, "cmds.a", check_added},
     1.5,
     false},
    {'P',
     {"M: Modify one node, no books", vexlor_args, "cmds.m", check_modified,
      true, false},
     {"--pay, the books on", pay_args, nullptr, check_paid, true, true},
     2.0,
     false},
    {'S',
     {"cat of database and journal", cat_args, nullptr, check_nothing, true,
      false},
     {"S: start with the books, Q", vexlor_args, "cmds.q",
      check_books_unchanged, true, true},
     2.0,
     false},
};
constexpr size_t kCaseCount = std::size(kCases);

bool selected(const Case& c) {
  return g_letters.find(c.letter) != std::string::npos;
}

// One run of |side| in a fresh directory, which is removed after.
Sample measure(const Input& input, const Programs& programs, const Case& c,
               const Side& side) {
  std::string dir = input.dir + "/run";
  fs::create_directory(dir);
  std::string from = side.books ? input.path("books") : input.dir;
  fs::copy_file(from + "/" + kDatabaseFile, dir + "/" + kDatabaseFile);
  fsync_path(dir + "/" + kDatabaseFile);
  if (side.books) {
    for (const char* name : kBookFiles) {
      if (name == std::string_view(kSettingsFile) && !side.settings) continue;
      fs::copy_file(from + "/" + name, dir + "/" + name);
      fsync_path(dir + "/" + name);
    }
  }
  if (c.needs_template) {
    fs::copy_file(input.path(kTemplateFile), dir + "/" + kTemplateFile);
  }
  // Start from a quiet disk: no write-back of earlier runs left to wait
  // for in the middle of this one.
  sync();
  std::string commands =
      side.commands != nullptr ? input.path(side.commands) : "/dev/null";
  Sample sample = run_process(side.args(input, programs), dir, commands);
  side.check(input, dir);
  fs::remove_all(dir);
  return sample;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct SideResult {  // medians
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
};

SideResult summarize(const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu;
  std::vector<long> kib;
  for (const Sample& s : samples) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
    kib.push_back(s.peak_kib);
  }
  return {median(wall), median(cpu), median(kib)};
}

struct CaseResult {
  SideResult peer;
  SideResult program;
  double ratio = 0;  // median of the pairs' wall-time ratios
  double low = 0;    // their smallest and largest
  double high = 0;
};

// Every case of one database size, |repetitions| pairs each, interleaved.
std::vector<CaseResult> run_size(const Input& input, const Programs& programs,
                                 int repetitions) {
  std::vector<std::vector<Sample>> peer(kCaseCount), program(kCaseCount);
  std::vector<std::vector<double>> ratios(kCaseCount);
  bool progress = isatty(STDERR_FILENO);
  for (int rep = 0; rep < repetitions; ++rep) {
    for (size_t i = 0; i < kCaseCount; ++i) {
      if (!selected(kCases[i])) continue;
      Sample p = measure(input, programs, kCases[i], kCases[i].peer);
      Sample v = measure(input, programs, kCases[i], kCases[i].program);
      peer[i].push_back(p);
      program[i].push_back(v);
      ratios[i].push_back(v.wall / p.wall);
    }
    if (progress) {
      fprintf(stderr, "\r%d records: pair %d of %d done", input.records,
              rep + 1, repetitions);
    }
  }
  if (progress) fprintf(stderr, "\n");
  std::vector<CaseResult> results;
  for (size_t i = 0; i < kCaseCount; ++i) {
    if (ratios[i].empty()) {
      results.emplace_back();
      continue;
    }
    auto [low, high] = std::minmax_element(ratios[i].begin(), ratios[i].end());
    results.push_back({summarize(peer[i]), summarize(program[i]),
                       median(ratios[i]), *low, *high});
  }
  return results;
}

std::string rate_text(double per_second) {
  char text[32];
  if (per_second >= 1e6) {
    snprintf(text, sizeof text, "%.2f M", per_second / 1e6);
  } else {
    snprintf(text, sizeof text, "%.0f k", per_second / 1e3);
  }
  return text;
}

void print_side(int records, const char* name, const SideResult& r,
                const std::string& ratio) {
  printf("%8d  %-30s %9.1f %9.1f %9s %7.1f  %s\n", records, name, r.wall * 1e3,
         r.cpu * 1e3, rate_text(records / r.wall).c_str(), r.peak_kib / 1024.0,
         ratio.c_str());
}

// Targets are set for 100,000 records; smaller databases show how the
// figures scale.
void print_rows(const Input& input, const std::vector<CaseResult>& results) {
  for (size_t i = 0; i < kCaseCount; ++i) {
    if (!selected(kCases[i])) continue;
    const CaseResult& r = results[i];
    char ratio[96];
    int n = snprintf(ratio, sizeof ratio, "%.2fx (%.2f-%.2f)", r.ratio, r.low,
                     r.high);
    if (input.records >= 100000) {
      snprintf(ratio + n, sizeof ratio - n, "  target %.1fx: %s",
               kCases[i].target,
               r.ratio <= kCases[i].target ? "met" : "MISSED");
    }
    print_side(input.records, kCases[i].peer.name, r.peer, "");
    print_side(input.records, kCases[i].program.name, r.program, ratio);
  }
}

std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

void print_header(const std::vector<Input>& inputs, int repetitions,
                  long idle_kib) {
  utsname host;
  uname(&host);
  printf(
      "Vexlor benchmark: %d interleaved pairs of whole processes, each run "
      "in a fresh directory under %s\n",
      repetitions, fs::path(g_work_dir).parent_path().c_str());
  printf("Machine: %s, %ld CPUs, %s %s %s\n", cpu_model().c_str(),
         sysconf(_SC_NPROCESSORS_ONLN), host.sysname, host.release,
         host.machine);
  for (const Input& in : inputs) {
    printf("Database: %d records, %.1f MB (make_db.py --seed 1)\n", in.records,
           in.db_bytes / 1e6);
  }
  printf(
      "Times and peak RSS are medians; the ratio is the median of the pairs' "
      "ratios of wall times (smallest-largest)\n");
  printf(
      "Peak RSS counts what the process had from the fork, before its exec: "
      "/bin/true started the same way shows %.1f MiB\n\n",
      idle_kib / 1024.0);
  printf("%8s  %-30s %9s %9s %9s %7s  %s\n", "records", "process", "wall ms",
         "cpu ms", "rec/s", "RSS MiB", "ratio to the peer above");
}

struct Options {
  std::vector<int> records = {10000, 100000};
  int repetitions = 5;
  std::string dir;
  Programs programs = {VEXLOR_BINARY, VEXLOR_PEER_BINARY};
  std::string make_db = VEXLOR_SOURCE_DIR "/bench/make_db.py";
  std::string template_path = VEXLOR_SOURCE_DIR "/sample/bill1.txt";
};

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: vexlor_bench [--records N,N...] [--repetitions N] "
          "[--dir DIR] [--vexlor PATH] [--peer PATH] [--make-db PATH] "
          "[--template PATH] [--cases FTRGAPS]\n");
  exit(2);
}

std::vector<int> parse_list(const std::string& value) {
  std::vector<int> numbers;
  for (size_t pos = 0; pos < value.size();) {
    size_t comma = value.find(',', pos);
    if (comma == std::string::npos) comma = value.size();
    numbers.push_back(atoi(value.substr(pos, comma - pos).c_str()));
    pos = comma + 1;
  }
  return numbers;
}

Options parse_options(int argc, char** argv) {
  Options options;
  const char* tmp = getenv("TMPDIR");
  options.dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) usage();
    std::string value = argv[++i];
    if (flag == "--records") {
      options.records = parse_list(value);
    } else if (flag == "--repetitions") {
      options.repetitions = atoi(value.c_str());
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--vexlor") {
      options.programs.vexlor = value;
    } else if (flag == "--peer") {
      options.programs.peer = value;
    } else if (flag == "--make-db") {
      options.make_db = value;
    } else if (flag == "--cases") {
      g_letters = value;
    } else if (flag == "--template") {
      options.template_path = value;
    } else {
      usage();
    }
  }
  if (options.repetitions < 1 || options.records.empty()) usage();
  for (int n : options.records) {
    if (n < 2) usage();
  }
  // The runs change directory; the programs must be found from anywhere.
  options.programs.vexlor = fs::absolute(options.programs.vexlor).string();
  options.programs.peer = fs::absolute(options.programs.peer).string();
  options.make_db = fs::absolute(options.make_db).string();
  return options;
}

void run(const Options& options) {
  std::string pattern = options.dir + "/vexlor-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die(options.dir, errno);
  g_work_dir = fs::absolute(pattern).string();

  std::vector<Input> inputs;
  for (int n : options.records) {
    inputs.push_back(prepare(n, options.make_db, options.template_path));
  }
  std::vector<std::vector<CaseResult>> results;
  for (const Input& input : inputs) {
    results.push_back(run_size(input, options.programs, options.repetitions));
  }
  long idle_kib = run_process({"/bin/true"}, g_work_dir, "/dev/null").peak_kib;
  print_header(inputs, options.repetitions, idle_kib);
  for (size_t i = 0; i < inputs.size(); ++i) print_rows(inputs[i], results[i]);
  remove_work_dir();
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  try {
    run(options);
  } catch (const fs::filesystem_error& e) {
    die(e.what());
  }
  return 0;
}
