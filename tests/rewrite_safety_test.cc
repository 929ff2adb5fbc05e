// The database must come through whole when a rewrite left half its work
// behind, when a write fails, and when several copies of the program work
// in one directory at once. Each case runs the library in forked children,
// so a file size limit or a second process affects only the child. Kills
// at each call of a rewrite are in tests/fault_test.cc.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "add_command.h"
#include "database.h"
#include "db_lock.h"
#include "remove_command.h"
#include "rewrite.h"
#include "test_util.h"

namespace {

// The date R and M bill balances as of.
constexpr char kToday[] = "2026-03-05";

// A record whose every field follows from its node number, so that a record
// cut short or pieced together from two records is told from a whole one.
node_record make_record(const std::string& node) {
  node_record record;
  record.node_number = node;
  record.bbs_name = "The " + node + " BBS";
  record.sysop_name = "Sysop of " + node;
  record.phone_number = "+1-204-555-0" + std::to_string(node.size());
  record.street = node + " Portage Avenue";
  record.city = "Winnipeg";
  record.province = "MB";
  record.postal_code = "R3C " + node.substr(node.size() - 1) + "T3";
  record.country = "Canada";
  record.date_paid = "2024-05-01";
  record.amount_paid = "25";
  return record;
}

std::string database_text(const std::vector<std::string>& nodes) {
  std::string text;
  for (const std::string& node : nodes) {
    text += format_record(make_record(node));
  }
  return text;
}

std::vector<std::string> numbered_nodes(int count) {
  std::vector<std::string> nodes;
  for (int i = 0; i < count; ++i) {
    nodes.push_back("1:" + std::to_string(100 + i / 1000) + "/" +
                    std::to_string(i % 1000));
  }
  return nodes;
}

// The answers to the entry dialogue that enter |record|.
std::string dialogue_answers(const node_record& record) {
  std::string answers;
  for (auto field : kRecordFields) answers += record.*field + "\n";
  return answers;
}

bool remove_node(const std::string& node) {
  return rewrite_node(node, nullptr, [](node_record*) {
           return RecordAction::kDrop;
         }) == NodeRewrite::kDone;
}

bool is_directory(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Lets a child write no file beyond |bytes|; writes past it fail with EFBIG
// instead of killing the child.
void limit_file_size(off_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

struct ChildResult {
  int status = 0;      // as waitpid() gives it
  std::string errors;  // what the child wrote to stderr
};

bool exited_with(const ChildResult& result, int code) {
  return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

// Runs |body| in a forked child whose exit code is body's result.
ChildResult run_in_child(const std::function<int()>& body) {
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return result;
  }
  fflush(nullptr);  // or the child would write the parent's buffers again
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    _exit(body());
  }
  close(fds[1]);
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.errors.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
  return result;
}

void sleep_microseconds(long microseconds) {
  struct timespec delay = {microseconds / 1000000,
                           (microseconds % 1000000) * 1000};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

using RewriteSafetyTest = TempDirTest;

// Half a rewrite file, written from the database that is still in place,
// as a rewrite killed midway leaves it (tests/fault_test.cc kills one at
// each of its calls), is not taken in: the next rewrite starts it afresh.
TEST_F(RewriteSafetyTest, HalfARewriteFileLeftBehindIsNotTakenIn) {
  std::vector<std::string> nodes = numbered_nodes(5000);
  const std::string old_db = database_text(nodes);
  const std::string victim = nodes[2500];
  nodes.erase(nodes.begin() + 2500);
  const std::string new_db = database_text(nodes);
  write_file(kDatabaseFile, old_db);
  write_file(kRewriteFile, old_db.substr(0, old_db.size() / 2));
  ASSERT_TRUE(remove_node(victim));
  EXPECT_TRUE(read_file(kDatabaseFile) == new_db);
  EXPECT_TRUE(read_file(kBackupFile) == old_db);
  EXPECT_EQ(directory_entries(),
            (std::vector<std::string>{kBackupFile, kDatabaseFile}));
}

// A rewrite that cannot be carried out to the end.
struct RewriteFault {
  const char* name;
  bool rewrite_file_is_directory;
  bool backup_is_directory;
  bool read_only_directory;
  enum Limit { kNoLimit, kWithinRewriteFile, kWithinBackup } limit;
  const char* file;  // named by the error line
  int err;           // the reason it gives; 0: not checked
};

const RewriteFault kRewriteFaults[] = {
    {"RewriteFileIsADirectory", true, false, false, RewriteFault::kNoLimit,
     kRewriteFile, 0},
    {"RewriteFileTooLarge", false, false, false,
     RewriteFault::kWithinRewriteFile, kRewriteFile, EFBIG},
    {"BackupTooLarge", false, false, false, RewriteFault::kWithinBackup,
     kBackupFile, EFBIG},
    {"ReadOnlyDirectory", false, false, true, RewriteFault::kNoLimit,
     kRewriteFile, EACCES},
    {"BackupIsADirectory", false, true, false, RewriteFault::kNoLimit,
     kBackupFile, 0},
};

void PrintTo(const RewriteFault& fault, std::ostream* out) {
  *out << fault.name;
}

class RewriteFaultTest : public TempDirTest,
                         public ::testing::WithParamInterface<RewriteFault> {};

// The failing step must stop the rewrite with node_db.dbt untouched, clear
// away node_db.new and any half backup, and say in one line what failed.
TEST_P(RewriteFaultTest, LeavesTheDatabaseAsItWas) {
  const RewriteFault& fault = GetParam();
#ifdef VEXLOR_HAVE_LINK
  if (fault.limit == RewriteFault::kWithinBackup) {
    GTEST_SKIP() << "the backup is the old database itself, linked: nothing"
                    " is written to it (the asan preset copies it)";
  }
#endif
  // Larger than the stdio buffer, so that part of it reaches node_db.new
  // before the write fails.
  std::vector<std::string> nodes = numbered_nodes(300);
  const std::string old_db = database_text(nodes);
  const std::string older = database_text(numbered_nodes(2));
  const off_t new_size = static_cast<off_t>(
      old_db.size() - format_record(make_record(nodes[7])).size());
  write_file(kDatabaseFile, old_db);
  std::set<std::string> expected_files = {kDatabaseFile, kBackupFile};
  if (fault.backup_is_directory) {
    ASSERT_EQ(mkdir(kBackupFile, 0755), 0);
  } else {
    write_file(kBackupFile, older);
  }
  if (fault.rewrite_file_is_directory) {
    ASSERT_EQ(mkdir(kRewriteFile, 0755), 0);
    expected_files.insert(kRewriteFile);
  }
  if (fault.read_only_directory) {
    ASSERT_EQ(chmod(".", 0555), 0);
    if (access(".", W_OK) == 0) {
      GTEST_SKIP() << "the directory stays writable (running as root)";
    }
  }

  ChildResult child = run_in_child([&] {
    if (fault.limit == RewriteFault::kWithinRewriteFile) {
      limit_file_size(new_size / 2);
    } else if (fault.limit == RewriteFault::kWithinBackup) {
      limit_file_size(new_size +
                      (static_cast<off_t>(old_db.size()) - new_size) / 2);
    }
    return remove_node(nodes[7]) ? 0 : 1;
  });

  EXPECT_TRUE(exited_with(child, 1)) << "status " << child.status;
  EXPECT_TRUE(read_file(kDatabaseFile) == old_db)
      << "node_db.dbt changed: " << read_file(kDatabaseFile).size()
      << " bytes, was " << old_db.size();
  if (fault.backup_is_directory) {
    EXPECT_TRUE(is_directory(kBackupFile));
  } else {
    EXPECT_TRUE(read_file(kBackupFile) == older) << "node_db.bak changed";
  }
  if (fault.rewrite_file_is_directory) {
    EXPECT_TRUE(is_directory(kRewriteFile));
  }
  if (fault.read_only_directory) chmod(".", 0755);
  EXPECT_EQ(
      directory_entries(),
      std::vector<std::string>(expected_files.begin(), expected_files.end()));
  EXPECT_EQ(std::count(child.errors.begin(), child.errors.end(), '\n'), 1)
      << child.errors;
  EXPECT_NE(child.errors.find(fault.file), std::string::npos) << child.errors;
  if (fault.err != 0) {
    EXPECT_NE(child.errors.find(strerror(fault.err)), std::string::npos)
        << child.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RewriteFaultTest, ::testing::ValuesIn(kRewriteFaults),
    [](const ::testing::TestParamInfo<RewriteFault>& info) {
      return std::string(info.param.name);
    });

// A rewrite refused or failing at its last step, through R as the user
// runs it: one line naming the database and saying that it was left
// unchanged, and node_db.dbt and node_db.bak exactly as they were.
struct RefusedRewrite {
  const char* name;
  enum Setup {
    kReadOnlyForOtherUser,  // mode 0444, R run as nobody
    kImmutable,             // chattr +i
    kFifo,                  // node_db.dbt a FIFO
    kMountPoint,            // a file bind-mounted on node_db.dbt: the
                            // rename in its place fails, after the backup
  } setup;
  int err;
};

const RefusedRewrite kRefusedRewrites[] = {
    {"ReadOnlyForOtherUser", RefusedRewrite::kReadOnlyForOtherUser, EACCES},
    {"Immutable", RefusedRewrite::kImmutable, EPERM},
    {"Fifo", RefusedRewrite::kFifo, kNotRegularFile},
    {"MountPoint", RefusedRewrite::kMountPoint, EBUSY},
};

void PrintTo(const RefusedRewrite& c, std::ostream* out) { *out << c.name; }

class RefusedRewriteTest
    : public TempDirTest,
      public ::testing::WithParamInterface<RefusedRewrite> {
 protected:
  void TearDown() override {
    set_immutable(kDatabaseFile, false);
    if (mounted_) umount2(kDatabaseFile, MNT_DETACH);
    TempDirTest::TearDown();
  }
  bool mounted_ = false;
};

TEST_P(RefusedRewriteTest, LeavesDatabaseAndBackupAsTheyWere) {
  const RefusedRewrite& c = GetParam();
  const std::vector<std::string> nodes = numbered_nodes(300);
  const std::string old_db = database_text(nodes);
  const std::string older = database_text(numbered_nodes(2));
  write_file(kDatabaseFile, old_db);
  write_file(kBackupFile, older);
  uid_t nobody = 65534;
  switch (c.setup) {
    case RefusedRewrite::kReadOnlyForOtherUser:
      if (geteuid() != 0) break;  // this user is the other one
      ASSERT_EQ(chown(".", nobody, nobody), 0);
      ASSERT_EQ(chown(kDatabaseFile, nobody, nobody), 0);
      ASSERT_EQ(chown(kBackupFile, nobody, nobody), 0);
      ASSERT_EQ(chmod(".", 0755), 0);
      break;
    case RefusedRewrite::kImmutable:
      if (int err = set_immutable(kDatabaseFile, true); err != 0) {
        GTEST_SKIP() << "chattr +i: " << strerror(err);
      }
      break;
    case RefusedRewrite::kFifo:
      ASSERT_EQ(unlink(kDatabaseFile), 0);
      ASSERT_EQ(mkfifo(kDatabaseFile, 0644), 0);
      break;
    case RefusedRewrite::kMountPoint:
      write_file("mounted", old_db);
      if (mount("mounted", kDatabaseFile, nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "mount --bind: " << strerror(errno);
      }
      mounted_ = true;
      break;
  }
  if (c.setup == RefusedRewrite::kReadOnlyForOtherUser) {
    ASSERT_EQ(chmod(kDatabaseFile, 0444), 0);
  }

  FakeConsole console(nodes[7] + "\n");
  ChildResult child = run_in_child([&] {
    if (c.setup == RefusedRewrite::kReadOnlyForOtherUser && geteuid() == 0 &&
        (setgid(nobody) != 0 || setuid(nobody) != 0)) {
      return 3;
    }
    remove_user(console.console(), kToday);
    return 0;
  });

  EXPECT_TRUE(exited_with(child, 0)) << "status " << child.status;
  EXPECT_EQ(child.errors, std::string("vexlor: node_db.dbt: ") +
                              (c.err == kNotRegularFile ? "Not a regular file"
                                                        : strerror(c.err)) +
                              "; the database was left unchanged\n");
  if (c.setup != RefusedRewrite::kFifo) {
    EXPECT_TRUE(read_file(kDatabaseFile) == old_db) << "node_db.dbt changed";
  }
  EXPECT_TRUE(read_file(kBackupFile) == older) << "node_db.bak changed";
  std::vector<std::string> expected = {kBackupFile, kDatabaseFile};
  if (c.setup == RefusedRewrite::kMountPoint) {
    expected.insert(expected.begin(), "mounted");
  }
  EXPECT_EQ(directory_entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedRewriteTest, ::testing::ValuesIn(kRefusedRewrites),
    [](const ::testing::TestParamInfo<RefusedRewrite>& info) {
      return std::string(info.param.name);
    });

// node_db.dbt a symlink to a database in another directory: the rewrite
// replaces the file the link leads to, in its own directory, keeps the
// link, and keeps the backup beside the database.
TEST_F(RewriteSafetyTest, SymlinkedDatabaseIsRewrittenWhereItIs) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  ASSERT_EQ(mkdir("work", 0755), 0);
  std::vector<std::string> nodes = numbered_nodes(5);
  const std::string old_db = database_text(nodes);
  write_file("shared/nodes.dbt", old_db);
  ASSERT_EQ(symlink("../shared/nodes.dbt", "work/node_db.dbt"), 0);
  ASSERT_EQ(chdir("work"), 0);

  ChildResult child =
      run_in_child([&] { return remove_node(nodes[2]) ? 0 : 1; });

  EXPECT_TRUE(exited_with(child, 0)) << child.errors;
  EXPECT_EQ(child.errors, "");
  nodes.erase(nodes.begin() + 2);
  struct stat st;
  ASSERT_EQ(lstat(kDatabaseFile, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(read_file(kDatabaseFile), database_text(nodes));
  EXPECT_EQ(directory_entries(), std::vector<std::string>{kDatabaseFile});
  ASSERT_EQ(chdir("../shared"), 0);
  EXPECT_EQ(read_file(kBackupFile), old_db);
  EXPECT_EQ(directory_entries(),
            (std::vector<std::string>{kBackupFile, "nodes.dbt"}));
}

// Two working directories, each with a link to one database: the lock
// taken through either is the lock of the database's own directory.
TEST_F(RewriteSafetyTest, LockCoversALinkedDatabaseFromEveryDirectory) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  write_file("shared/nodes.dbt", database_text(numbered_nodes(2)));
  ASSERT_EQ(mkdir("work", 0755), 0);
  ASSERT_EQ(symlink("../shared/nodes.dbt", "work/node_db.dbt"), 0);
  int shared = open("shared", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(shared, 0);
  ASSERT_EQ(chdir("work"), 0);
  {
    DatabaseLock lock(DatabaseLock::kExclusive);
    EXPECT_NE(flock(shared, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  EXPECT_EQ(flock(shared, LOCK_EX | LOCK_NB), 0);
  close(shared);
}

// A command that holds the lock alone may read the database, which takes
// the shared lock: that is its own lock, which stays held until the
// outer one goes.
TEST_F(RewriteSafetyTest, ReadingInsideThisCopysOwnLockWaitsForNothing) {
  write_file(kDatabaseFile, database_text(numbered_nodes(2)));
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ChildResult child = run_in_child([&] {
    alarm(10);  // a copy waiting for its own lock would wait for ever
    DatabaseLock lock(DatabaseLock::kExclusive);
    for (int i = 0; i < 2; ++i) {
      int64_t size;
      FILE* db = open_database(&size);
      if (db == nullptr) return 1;
      fclose(db);
      if (flock(dir, LOCK_SH | LOCK_NB) == 0) return 2;  // still held
    }
    return 0;
  });
  EXPECT_TRUE(exited_with(child, 0)) << "status " << child.status;
  EXPECT_EQ(flock(dir, LOCK_EX | LOCK_NB), 0);
  close(dir);
}

// An append that runs out of room must not leave part of the record behind:
// every record after it would be read shifted by a line.
struct AppendFault {
  const char* name;
  bool through_dialogue;  // add_user, else write_record itself
  off_t room;             // bytes the file may still grow
};

const AppendFault kAppendFaults[] = {
    {"DialogueNoRoom", true, 0},
    {"DialogueMidRecord", true, 17},
    {"WriteRecordNoRoom", false, 0},
    {"WriteRecordMidRecord", false, 17},
};

void PrintTo(const AppendFault& fault, std::ostream* out) {
  *out << fault.name;
}

class AppendFaultTest : public TempDirTest,
                        public ::testing::WithParamInterface<AppendFault> {};

TEST_P(AppendFaultTest, LeavesNoHalfRecord) {
  const AppendFault& fault = GetParam();
  const std::string old_db = database_text(numbered_nodes(3));
  write_file(kDatabaseFile, old_db);
  const node_record record = make_record("2:250/99");

  ChildResult child = run_in_child([&] {
    limit_file_size(static_cast<off_t>(old_db.size()) + fault.room);
    if (fault.through_dialogue) {
      FakeConsole console(dialogue_answers(record));
      add_user(console.console());
      return 0;
    }
    return write_record(kDatabaseFile, record);
  });

  EXPECT_TRUE(read_file(kDatabaseFile) == old_db)
      << "node_db.dbt is " << read_file(kDatabaseFile).size() << " bytes, was "
      << old_db.size();
  if (fault.through_dialogue) {
    EXPECT_TRUE(exited_with(child, 0)) << "status " << child.status;
    EXPECT_EQ(std::count(child.errors.begin(), child.errors.end(), '\n'), 1)
        << child.errors;
    EXPECT_NE(child.errors.find(kDatabaseFile), std::string::npos)
        << child.errors;
    EXPECT_NE(child.errors.find(strerror(EFBIG)), std::string::npos)
        << child.errors;
  } else {
    EXPECT_TRUE(exited_with(child, EFBIG)) << "status " << child.status;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AppendFaultTest,
                         ::testing::ValuesIn(kAppendFaults),
                         [](const ::testing::TestParamInfo<AppendFault>& info) {
                           return std::string(info.param.name);
                         });

std::string writer_node(int writer, int seq) {
  return "2:" + std::to_string(200 + writer) + "/" + std::to_string(seq);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One copy of the program at work: adds its own nodes through the entry
// dialogue and removes every third one again, until |deadline|. Writes the
// nodes it left in place to |report|, in the order it added them.
int add_and_remove(int writer, std::chrono::steady_clock::time_point deadline,
                   const std::string& report) {
  std::vector<std::string> kept;
  int failures = 0;
  for (int seq = 0; std::chrono::steady_clock::now() < deadline; ++seq) {
    std::string node = writer_node(writer, seq);
    FakeConsole adding(dialogue_answers(make_record(node)));
    add_user(adding.console());
    kept.push_back(node);
    if (seq % 3 != 2) continue;
    std::string gone = writer_node(writer, seq - 1);
    FakeConsole removing(gone + "\n");
    remove_user(removing.console(), kToday);
    std::string output = removing.output();
    size_t found = 0;
    for (size_t at = 0;
         (at = output.find("Found Record", at)) != std::string::npos; ++at) {
      ++found;
    }
    if (found != 1) {
      fprintf(stderr, "removing %s found %zu records\n", gone.c_str(), found);
      ++failures;
    }
    kept.erase(std::find(kept.begin(), kept.end(), gone));
  }
  std::string text;
  for (const std::string& node : kept) text += node + "\n";
  write_file(report, text);
  return failures == 0 ? 0 : 1;
}

// Reads the database as every command that only reads it does, again and
// again until |deadline|, slowly, so that writers change it meanwhile;
// every time it must find whole records, each node once, and every one of
// the |base| nodes that nobody removes.
int read_while_others_write(const std::vector<std::string>& base,
                            std::chrono::steady_clock::time_point deadline,
                            const std::string& report) {
  int snapshots = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int64_t size;
    FILE* db = open_database(&size);
    if (db == nullptr) {
      fprintf(stderr, "snapshot %d: no database\n", snapshots);
      return 1;
    }
    LineReader in(db, size);
    node_record record;
    std::set<std::string> seen;
    bool whole = true;
    for (int read = 0; whole && read_record(in, &record); ++read) {
      // No lock is held: writers go on while this reads.
      if (read % 50 == 0) sleep_microseconds(1000);
      if (record != make_record(record.node_number)) {
        fprintf(stderr, "snapshot %d: half record at %s\n", snapshots,
                record.node_number.c_str());
        whole = false;
      } else if (!seen.insert(record.node_number).second) {
        fprintf(stderr, "snapshot %d: %s twice\n", snapshots,
                record.node_number.c_str());
        whole = false;
      }
    }
    fclose(db);
    if (!whole) return 1;
    for (const std::string& node : base) {
      if (!seen.count(node)) {
        fprintf(stderr, "snapshot %d: %s lost\n", snapshots, node.c_str());
        return 1;
      }
    }
    ++snapshots;
    // Back-to-back shared locks would keep the writers waiting.
    sleep_microseconds(1000);
  }
  write_file(report, std::to_string(snapshots) + "\n");
  return 0;
}

// Several copies add and remove nodes in one directory at once while
// another one reads; afterwards the database holds exactly the records
// that were added and not removed, each whole, each once, in the order they
// were added.
TEST_F(RewriteSafetyTest, CopiesAtWorkInOneDirectoryLoseNothing) {
  const int kWriters = 3;
  const std::vector<std::string> base = numbered_nodes(200);
  write_file(kDatabaseFile, database_text(base));
  ASSERT_EQ(mkdir("logs", 0755), 0);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<pid_t> children;
  std::vector<std::string> names;
  fflush(nullptr);
  for (int i = 0; i <= kWriters; ++i) {
    std::string name = i < kWriters ? "writer" + std::to_string(i) : "reader";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string log = "logs/" + name + ".err";
      FILE* err = freopen(log.c_str(), "w", stderr);
      if (err == nullptr) _exit(3);
      setvbuf(stderr, nullptr, _IONBF, 0);
      std::string report = "logs/" + name + ".out";
      _exit(i < kWriters ? add_and_remove(i, deadline, report)
                         : read_while_others_write(base, deadline, report));
    }
    children.push_back(pid);
    names.push_back(name);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    int status;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << names[i] << ": status " << status << "\n"
        << read_file("logs/" + names[i] + ".err");
  }
  ASSERT_FALSE(HasFailure());

  std::vector<std::string> reader = lines_of(read_file("logs/reader.out"));
  ASSERT_EQ(reader.size(), 1u);
  EXPECT_GT(std::stoi(reader[0]), 0) << "the reader never got to read";

  // The base records first, then each writer's in the order it added them.
  std::vector<std::string> stored;
  {
    int64_t size;
    FILE* db = open_database(&size);
    ASSERT_NE(db, nullptr);
    LineReader in(db, size);
    node_record record;
    while (read_record(in, &record)) {
      EXPECT_EQ(format_record(record),
                format_record(make_record(record.node_number)));
      stored.push_back(record.node_number);
    }
    fclose(db);
  }
  EXPECT_TRUE(read_file(kDatabaseFile) == database_text(stored))
      << "node_db.dbt holds more than whole records";
  ASSERT_GE(stored.size(), base.size());
  EXPECT_TRUE(std::equal(base.begin(), base.end(), stored.begin()));
  size_t expected_count = base.size();
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> kept =
        lines_of(read_file("logs/writer" + std::to_string(w) + ".out"));
    EXPECT_GT(kept.size(), 0u) << "writer " << w << " added nothing";
    expected_count += kept.size();
    std::vector<std::string> mine;
    std::string prefix = writer_node(w, 0);
    prefix.resize(prefix.size() - 1);  // "2:20w/"
    for (const std::string& node : stored) {
      if (node.starts_with(prefix)) mine.push_back(node);
    }
    EXPECT_EQ(mine, kept) << "writer " << w;
  }
  EXPECT_EQ(stored.size(), expected_count);
  EXPECT_EQ(directory_entries(),
            (std::vector<std::string>{"logs", kBackupFile, kDatabaseFile}));
}

}  // namespace
