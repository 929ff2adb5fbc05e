// Times the commands that stream the whole database (F, G and R) against
// what the file system itself needs to move the same bytes, and prints one
// table of medians.
//
//   vexlor_bench [--records 10000,100000] [--repetitions 5] [--dir DIR]
//                [--make-db PATH] [--template PATH]
//
// Every measurement runs in a freshly created directory holding a copy of
// the database made by make_db.py, and in a child process of its own: the
// child's ru_maxrss, read from wait4, is then the peak of that operation
// alone. The repetitions are interleaved (every case once, then every case
// again) so that a slow spell of the machine hits all cases alike.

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
#include <utility>
#include <vector>

#include "billing.h"
#include "database.h"
#include "rewrite.h"
#include "text_file.h"

#ifndef VEXLOR_SOURCE_DIR
#define VEXLOR_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

// A fixed date keeps the balances, and so the receipt sizes, the same from
// run to run.
constexpr char kCurrentDate[] = "2025-06-15";

std::string g_work_dir;     // everything the benchmark writes; removed at exit
pid_t g_driver = getpid();  // children must leave g_work_dir alone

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
  if (getpid() != g_driver) _exit(1);
  remove_work_dir();
  exit(1);
}

double clock_seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6;
}

// Waits for |pid|, which must succeed, and returns its resource usage
// (with that of the children it waited for).
rusage reap(pid_t pid, const std::string& what) {
  int status;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4", errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(what + " failed (status " + std::to_string(status) + ")");
  }
  return usage;
}

// Starts a program the way a shell does, by fork and exec. Not
// posix_spawn: its child borrows this process's memory until the exec, and
// Linux then counts this process's peak as the program's.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) die("fork", errno);
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The time of one measured operation. CPU time is shown beside the wall
// time because it hardly moves when other work shares the machine.
struct Timing {
  double wall = 0;
  double cpu = -1;  // < 0: the whole child's, programs it ran included
};

// Started where the measured part of an operation begins.
class Stopwatch {
 public:
  // The time since the start; |own_cpu| false for operations that run
  // other programs, whose CPU time only wait4 knows.
  Timing elapsed(bool own_cpu = true) const {
    Timing timing;
    timing.wall = clock_seconds(CLOCK_MONOTONIC) - wall_;
    if (own_cpu) timing.cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_;
    return timing;
  }

 private:
  double wall_ = clock_seconds(CLOCK_MONOTONIC);
  double cpu_ = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
};

struct Sample {
  Timing time;
  long peak_kib = 0;
};

// Runs |op| in a child process whose working directory is |dir|; |op|
// times its measured part, so setup before it is not counted. The peak
// resident size comes from wait4: that of this operation alone.
Sample run_in_child(const std::string& dir, const std::function<Timing()>& op) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe", errno);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) die("fork", errno);
  if (pid == 0) {
    close(fds[0]);
    if (chdir(dir.c_str()) != 0) _exit(2);
    Timing timing = op();
    bool sent = write(fds[1], &timing, sizeof timing) == sizeof timing;
    _exit(sent ? 0 : 3);
  }
  close(fds[1]);
  Sample sample;
  ssize_t n;
  do {
    n = read(fds[0], &sample.time, sizeof sample.time);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);
  rusage usage = reap(pid, "measured child in " + dir);
  if (n != sizeof sample.time) die("no time from child in " + dir);
  if (sample.time.cpu < 0) {
    sample.time.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  sample.peak_kib = usage.ru_maxrss;
  return sample;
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

// A database of one size, made once, and what the checks and the plain
// file loop need to know about it.
struct Input {
  int records = 0;
  std::string dir;  // holds node_db.dbt, bill1.txt, receipts.list
  uintmax_t db_bytes = 0;
  std::string target;  // the node number Remove takes out: the middle one
  uintmax_t target_bytes = 0;
  size_t receipt_names = 0;  // distinct: equal names replace each other
  size_t largest_receipt = 0;
  double average_receipt = 0;

  std::string db() const { return dir + "/" + kDatabaseFile; }
  std::string receipts_list() const { return dir + "/receipts.list"; }
};

std::vector<std::string> read_template_lines(const char* path) {
  FILE* file = fopen(path, "rbe");
  if (file == nullptr) _exit(4);
  LineReader in(file);
  std::vector<std::string> lines;
  std::string line;
  while (in.read_line(&line)) lines.push_back(line);
  fclose(file);
  return lines;
}

// In the database's directory: writes receipts.list, the name and size of
// every receipt G writes, in order, and summary, the facts of Input.
Timing list_receipts() {
  std::vector<std::string> lines = read_template_lines(kTemplateFile);
  FILE* db = fopen(kDatabaseFile, "rbe");
  FILE* list = fopen("receipts.list", "wbe");
  if (db == nullptr || list == nullptr) _exit(4);
  LineReader in(db);
  node_record record;
  std::vector<node_record> all;
  std::unordered_set<std::string> names;
  size_t largest = 0, total = 0;
  while (read_record(in, &record)) {
    std::string name = receipt_file_name(record.node_number);
    size_t size = render_receipt(lines, record, kCurrentDate).size();
    fprintf(list, "%zu %s\n", size, name.c_str());
    names.insert(name);
    largest = std::max(largest, size);
    total += size;
    all.push_back(record);
  }
  fclose(db);
  if (fclose(list) != 0 || all.empty()) _exit(4);
  const node_record& target = all[all.size() / 2];
  FILE* summary = fopen("summary", "wbe");
  if (summary == nullptr) _exit(4);
  fprintf(summary, "%s\n%zu %zu %zu %zu\n", target.node_number.c_str(),
          format_record(target).size(), names.size(), largest,
          total / all.size());
  if (fclose(summary) != 0) _exit(4);
  return Timing();
}

Input prepare(int records, const std::string& make_db,
              const std::string& template_path) {
  Input input;
  input.records = records;
  input.dir = g_work_dir + "/db-" + std::to_string(records);
  fs::create_directory(input.dir);
  reap(spawn({"python3", make_db, "--out", input.db(), "--records",
              std::to_string(records), "--seed", "1"}),
       "make_db.py");
  fs::copy_file(template_path, input.dir + "/" + kTemplateFile);
  run_in_child(input.dir, list_receipts);
  std::ifstream summary(input.dir + "/summary");
  std::getline(summary, input.target);
  size_t average = 0;
  summary >> input.target_bytes >> input.receipt_names >>
      input.largest_receipt >> average;
  if (!summary) die("cannot read " + input.dir + "/summary");
  input.average_receipt = static_cast<double>(average);
  input.db_bytes = file_size(input.db());
  return input;
}

// The measured cases. Each gets a fresh directory with a copy of the
// database (and the template for G).

Sample run_cp(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    reap(spawn({"cp", "node_db.dbt", "copy.dbt"}), "cp");
    return stopwatch.elapsed(false);
  });
}

// cp's own work without the start of a process, which on some machines
// costs more than copying megabytes.
Sample run_copy_range(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    int in = open("node_db.dbt", O_RDONLY | O_CLOEXEC);
    int out = open("copy.dbt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) _exit(4);
    ssize_t n;
    while ((n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
    }
    if (n < 0 || close(out) != 0) _exit(4);
    close(in);
    return stopwatch.elapsed();
  });
}

// What any rewrite that survives a crash must at least do: write the new
// database and the backup, each flushed to disk.
Sample run_safe_floor(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    for (const char* copy : {"node_db.new", "node_db.bak"}) {
      reap(spawn({"cp", "node_db.dbt", copy}), "cp");
      fsync_path(copy);
    }
    return stopwatch.elapsed(false);
  });
}

Sample run_table(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    print_table_to_file(kCurrentDate);
    return stopwatch.elapsed();
  });
}

Sample run_receipts(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    generate_receipts(kCurrentDate);
    return stopwatch.elapsed();
  });
}

// The receipts' file system work alone: the same files, by the same names
// in the same order (so names that clash are emptied and written again as
// G does), of the same sizes.
Sample run_plain_files(const Input& input, const std::string& dir) {
  return run_in_child(dir, [&input] {
    std::vector<std::pair<size_t, std::string>> files;
    std::ifstream list(input.receipts_list());
    size_t size;
    std::string name;
    while (list >> size >> name) files.emplace_back(size, name);
    std::string bytes(input.largest_receipt, 'x');
    Stopwatch stopwatch;
    for (const auto& [size, name] : files) {
      int fd =
          open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 || write_all(fd, std::string_view(bytes.data(), size)) != 0 ||
          close(fd) != 0) {
        _exit(4);
      }
    }
    return stopwatch.elapsed();
  });
}

Sample run_remove(const Input& input, const std::string& dir) {
  return run_in_child(dir, [&input] {
    Stopwatch stopwatch;
    bool replaced = rewrite_database([&input](node_record* record) {
      return record->node_number == input.target ? RecordAction::kDrop
                                                 : RecordAction::kKeep;
    });
    if (!replaced) _exit(4);
    return stopwatch.elapsed();
  });
}

// Reads every record and writes it to node_db.new through one stream, as
// the rewrite does (without its syncs, renames and backup).
Sample run_stream_write(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    FILE* db = fopen(kDatabaseFile, "rbe");
    FILE* out = fopen("node_db.new", "wbe");
    if (db == nullptr || out == nullptr) _exit(4);
    {
      LineReader in(db);
      node_record record;
      while (read_record(in, &record)) {
        std::string text = format_record(record);
        fwrite(text.data(), 1, text.size(), out);
      }
    }
    fclose(db);
    if (fclose(out) != 0) _exit(4);
    return stopwatch.elapsed();
  });
}

// The same records appended with one open and close of node_db.new per
// record, as a rewrite built on write_record would do.
Sample run_open_per_record(const Input&, const std::string& dir) {
  return run_in_child(dir, [] {
    Stopwatch stopwatch;
    FILE* db = fopen(kDatabaseFile, "rbe");
    if (db == nullptr) _exit(4);
    {
      LineReader in(db);
      node_record record;
      while (read_record(in, &record)) {
        if (write_record("node_db.new", record) != 0) _exit(4);
      }
    }
    fclose(db);
    return stopwatch.elapsed();
  });
}

// Checks of what a case left behind, so that a fast figure is never one of
// a command that did nothing.

void expect_size(const std::string& path, uintmax_t bytes) {
  if (file_size(path) != bytes) {
    die(path + ": " + std::to_string(file_size(path)) + " bytes, expected " +
        std::to_string(bytes));
  }
}

size_t count_lines(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rbe");
  if (file == nullptr) die(path, errno);
  size_t lines = 0;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
    lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
  }
  fclose(file);
  return lines;
}

size_t count_receipts(const std::string& dir) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".txt") && name != kTemplateFile) ++count;
  }
  return count;
}

void check_cp(const Input& input, const std::string& dir) {
  expect_size(dir + "/copy.dbt", input.db_bytes);
}

void check_safe_floor(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.new", input.db_bytes);
  expect_size(dir + "/node_db.bak", input.db_bytes);
}

void check_table(const Input& input, const std::string& dir) {
  size_t lines = count_lines(dir + "/" + kTableFile);
  if (lines != static_cast<size_t>(input.records) + 2) {
    die(dir + "/table: " + std::to_string(lines) + " lines");
  }
}

void check_receipts(const Input& input, const std::string& dir) {
  size_t count = count_receipts(dir);
  if (count != input.receipt_names) {
    die(dir + ": " + std::to_string(count) + " receipts, expected " +
        std::to_string(input.receipt_names));
  }
}

void check_remove(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.dbt", input.db_bytes - input.target_bytes);
  expect_size(dir + "/node_db.bak", input.db_bytes);
  if (fs::exists(dir + "/node_db.new")) die(dir + ": node_db.new left");
}

void check_rewritten(const Input& input, const std::string& dir) {
  expect_size(dir + "/node_db.new", input.db_bytes);
}

enum CaseId {
  kCp,
  kCopyRange,
  kTable,
  kPlainFiles,
  kReceipts,
  kSafeFloor,
  kRemove,
  kStreamWrite,
  kOpenPerRecord,
  kCaseCount
};

struct Case {
  const char* name;
  Sample (*run)(const Input&, const std::string&);
  void (*check)(const Input&, const std::string&);
};

constexpr Case kCases[kCaseCount] = {
    {"cp of the database", run_cp, check_cp},
    {"copy_file_range in-process", run_copy_range, check_cp},
    {"Table-to-file", run_table, check_table},
    {"plain loop: open/write/close", run_plain_files, check_receipts},
    {"Generate receipts", run_receipts, check_receipts},
    {"safe-rewrite floor: 2x (cp+fsync)", run_safe_floor, check_safe_floor},
    {"Remove one node", run_remove, check_remove},
    {"read + one stream write", run_stream_write, check_rewritten},
    {"read + one open per record", run_open_per_record, check_rewritten},
};

// One measurement of |id| in a fresh directory, which is removed after.
Sample measure(const Input& input, CaseId id, const std::string& dir) {
  fs::create_directory(dir);
  fs::copy_file(input.db(), dir + "/" + kDatabaseFile);
  fsync_path(dir + "/" + kDatabaseFile);
  if (id == kReceipts) {
    fs::copy_file(input.dir + "/" + kTemplateFile, dir + "/" + kTemplateFile);
  }
  // Start from a quiet disk: no write-back of earlier cases left to wait
  // for in the middle of this one.
  sync();
  Sample sample = kCases[id].run(input, dir);
  kCases[id].check(input, dir);
  fs::remove_all(dir);
  return sample;
}

struct Result {  // medians
  double seconds = 0;
  double spread = 0;  // of the wall time: (max - min) / 2, over the median
  double cpu_seconds = 0;
  long peak_kib = 0;
};

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Result summarize(const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu;
  std::vector<long> kib;
  for (const Sample& s : samples) {
    wall.push_back(s.time.wall);
    cpu.push_back(s.time.cpu);
    kib.push_back(s.peak_kib);
  }
  Result result;
  result.seconds = median(wall);
  auto [low, high] = std::minmax_element(wall.begin(), wall.end());
  result.spread = (*high - *low) / 2 / result.seconds;
  result.cpu_seconds = median(cpu);
  result.peak_kib = median(kib);
  return result;
}

// All cases of one database size, |repetitions| times each, interleaved.
std::vector<Result> run_size(const Input& input, int repetitions) {
  std::vector<std::vector<Sample>> samples(kCaseCount);
  bool progress = isatty(STDERR_FILENO);
  for (int rep = 0; rep < repetitions; ++rep) {
    for (int id = 0; id < kCaseCount; ++id) {
      std::string dir = input.dir + "/run-" + std::to_string(id);
      samples[id].push_back(measure(input, static_cast<CaseId>(id), dir));
    }
    if (progress) {
      fprintf(stderr, "\r%d records: run %d of %d done", input.records, rep + 1,
              repetitions);
    }
  }
  if (progress) fprintf(stderr, "\n");
  std::vector<Result> results;
  for (const auto& s : samples) results.push_back(summarize(s));
  return results;
}

// The ratio column of a case: wall time (and CPU time) against its
// reference, with the target where one is set.
std::string ratio_text(const Input& input, const std::vector<Result>& r,
                       CaseId id) {
  auto ratio = [&](CaseId of, CaseId to, const char* name) {
    char text[64];
    snprintf(text, sizeof text, "%.2fx %s (cpu %.2fx)",
             r[of].seconds / r[to].seconds, name,
             r[of].cpu_seconds / r[to].cpu_seconds);
    return std::string(text);
  };
  auto verdict = [&](CaseId of, CaseId to, double target) {
    bool met = r[of].seconds / r[to].seconds <= target;
    char text[48];
    snprintf(text, sizeof text, "  target %gx: %s", target,
             met ? "met" : "MISSED");
    return std::string(text);
  };
  bool large = input.records >= 100000;
  switch (id) {
    case kTable:
      return ratio(kTable, kCp, "cp") + ", " +
             ratio(kTable, kCopyRange, "in-process copy") +
             (large ? verdict(kTable, kCp, 5) : "");
    case kReceipts:
      return ratio(kReceipts, kPlainFiles, "plain loop") +
             verdict(kReceipts, kPlainFiles, 2);
    case kRemove:
      return ratio(kRemove, kSafeFloor, "floor") + ", " +
             ratio(kRemove, kCp, "cp") +
             (large ? verdict(kRemove, kSafeFloor, 2) : "");
    case kOpenPerRecord:
      return ratio(kOpenPerRecord, kStreamWrite, "one stream");
    default:
      return "";
  }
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

void print_rows(const Input& input, const std::vector<Result>& results) {
  for (int id = 0; id < kCaseCount; ++id) {
    const Result& r = results[id];
    printf("%8d  %-34s %9.1f %5.0f%% %9.1f %9s %7.1f  %s\n", input.records,
           kCases[id].name, r.seconds * 1e3, r.spread * 100,
           r.cpu_seconds * 1e3, rate_text(input.records / r.seconds).c_str(),
           r.peak_kib / 1024.0,
           ratio_text(input, results, static_cast<CaseId>(id)).c_str());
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
                  long baseline_kib) {
  utsname host;
  uname(&host);
  printf(
      "Vexlor benchmark: median of %d runs, each in a fresh directory "
      "under %s\n",
      repetitions, fs::path(g_work_dir).parent_path().c_str());
  printf("Machine: %s, %ld CPUs, %s %s %s\n", cpu_model().c_str(),
         sysconf(_SC_NPROCESSORS_ONLN), host.sysname, host.release,
         host.machine);
  for (const Input& in : inputs) {
    printf(
        "Database: %d records, %.1f MB (make_db.py --seed 1); receipts "
        "of %.0f bytes on average, %zu distinct names\n",
        in.records, in.db_bytes / 1e6, in.average_receipt, in.receipt_names);
  }
  printf(
      "Peak RSS: the operation's process from wait4 (an idle child of "
      "this driver: %.1f MiB); +-: half the range of the wall times\n\n",
      baseline_kib / 1024.0);
  printf("%8s  %-34s %9s %6s %9s %9s %7s  %s\n", "records", "case", "wall ms",
         "+-", "cpu ms", "rec/s", "RSS MiB",
         "ratio of wall times (of cpu times)");
}

struct Options {
  std::vector<int> records = {10000, 100000};
  int repetitions = 5;
  std::string dir;
  std::string make_db = VEXLOR_SOURCE_DIR "/bench/make_db.py";
  std::string template_path = VEXLOR_SOURCE_DIR "/sample/bill1.txt";
};

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: vexlor_bench [--records N,N...] [--repetitions N] "
          "[--dir DIR] [--make-db PATH] [--template PATH]\n");
  exit(2);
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
      options.records.clear();
      for (size_t pos = 0; pos < value.size();) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        options.records.push_back(atoi(value.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else if (flag == "--repetitions") {
      options.repetitions = atoi(value.c_str());
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--make-db") {
      options.make_db = value;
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
  long baseline_kib =
      run_in_child(g_work_dir, [] { return Timing(); }).peak_kib;
  std::vector<std::vector<Result>> results;
  for (const Input& input : inputs) {
    results.push_back(run_size(input, options.repetitions));
  }
  print_header(inputs, options.repetitions, baseline_kib);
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
