// The program meets real faults end to end: a full disk, a file system out
// of inodes or mounted read-only, immutable files, FIFOs and devices where
// files belong, a database that can have no more hard links, a lock that
// cannot be taken, a database that cannot be replaced, a kernel that swaps
// no names, and a standard output that takes nothing. Every file it
// writes must be whole, and every failure told once, in one line.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "screens.h"

using namespace std::chrono_literals;

namespace {

// A record whose fields follow from its number, so that a receipt can be
// checked whole.
std::string node_number(int i) {
  return "1:" + std::to_string(200 + i / 1000) + "/" + std::to_string(i % 1000);
}

std::string stored_record(int i) {
  std::string text = node_number(i) + "\r\nBBS " + std::to_string(i) +
                     "\r\nSysop " + std::to_string(i) + "\r\n";
  for (int field = 3; field < 9; ++field) text += "x\r\n";
  return text + "2026-01-01\r\n25\r\n";
}

std::string database(int records) {
  std::string text;
  for (int i = 0; i < records; ++i) text += stored_record(i);
  return text;
}

// A template that makes receipts of about 2 kB.
const std::string kTemplate =
    "%address\r\n%sysopname\r\n" + std::string(2000, '.') + "\r\n";

std::string receipt_name(int i) {
  std::string node = node_number(i);
  return node.substr(2, 3) + node.substr(6) + ".txt";
}

std::string receipt(int i) {
  return node_number(i) + "\r\nSysop " + std::to_string(i) + "\r\n" +
         std::string(2000, '.') + "\r\n";
}

// The lines of |text|.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

// Files the program leaves behind while it writes: none may survive a run.
std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : list_dir(dir)) {
    if (name.ends_with(".tmp") || name == "node_db.new") found.push_back(name);
  }
  return found;
}

bool is_fifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// chattr +i or -i. Returns 0 or errno.
int set_immutable(const std::string& path, bool immutable) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int err = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (err == 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
  close(fd);
  return err;
}

// A small tmpfs of its own, mounted on a fresh directory for one test and
// unmounted after it. Needs root.
class Tmpfs {
 public:
  // |options| as for mount -o, such as "size=256k,nr_inodes=64".
  explicit Tmpfs(const std::string& options) {
    if (geteuid() != 0) {
      error_ = "mounting a tmpfs needs root";
      return;
    }
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::string("mount: ") + strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_ && umount2(dir_.path().c_str(), MNT_DETACH) != 0) {
      ADD_FAILURE() << "umount " << dir_.path() << ": " << strerror(errno);
    }
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  // Why there is no tmpfs; empty when there is one.
  const std::string& error() const { return error_; }
  const TempDir& dir() const { return dir_; }

  // Makes the file system read-only.
  bool remount_read_only() {
    return mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                 nullptr) == 0;
  }

  // Fills the file system's data up to |spare_bytes|.
  void fill(size_t spare_bytes) {
    write_file(dir_.file("spare"), std::string(spare_bytes, 's'));
    int fd = open(dir_.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    static const std::string kBlock(1 << 16, 'f');
    while (fd >= 0 && write(fd, kBlock.data(), kBlock.size()) > 0) {
    }
    if (fd >= 0) close(fd);
    std::filesystem::remove(dir_.file("spare"));
  }

 private:
  TempDir dir_;
  std::string error_;
  bool mounted_ = false;
};

// Runs |args| and returns whether it exited with status 0. Its output goes
// nowhere: the caller says what failed.
bool run_quietly(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs the program as run_piped() does, from a child of the test that
// calls |prepare| first: the program inherits what |prepare| changes (the
// user, a filter of system calls), and the test keeps none of it.
PipeResult run_piped_prepared(const std::function<bool()>& prepare,
                              const std::string& dir, std::string_view input) {
  PipeResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    result.failure = std::string("pipe: ") + strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    PipeResult run;
    if (prepare()) {
      run = run_piped(dir, input);
    } else {
      run.failure = std::string("preparing the run: ") + strerror(errno);
    }
    std::string text = std::to_string(run.status) + "\n" +
                       std::to_string(run.out.size()) + "\n" + run.out +
                       std::to_string(run.err.size()) + "\n" + run.err +
                       run.failure;
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  std::istringstream in(text);
  size_t size = 0;
  in >> result.status >> size;
  in.ignore(1);
  result.out.resize(size);
  in.read(result.out.data(), static_cast<std::streamsize>(size));
  in >> size;
  in.ignore(1);
  result.err.resize(size);
  in.read(result.err.data(), static_cast<std::streamsize>(size));
  result.failure.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && result.failure.empty())
    result.failure = "no result from the child";
  return result;
}

// Makes the kernel refuse to swap two names (renameat2 with
// RENAME_EXCHANGE) with EINVAL, in this process and every one it starts,
// as FAT, NFS and Windows do. False where this architecture is not known
// here or the filter cannot be set.
bool refuse_name_swaps() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  constexpr unsigned kArch = 0;
  errno = ENOSYS;
  return false;
#endif
  // The flags are the fifth argument; their low word is the first on a
  // little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               offsetof(struct seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Becomes the user nobody, when root: a directory's permissions then
// hold for the program.
bool become_nobody_if_root() {
  if (geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
         setuid(kNobody) == 0;
}

// A small ext4 file system without a journal, made in an image file and
// mounted through a loop device for one test, unmounted after it. Needs
// root, mkfs.ext4 and a free loop device.
class Ext4Image {
 public:
  Ext4Image() : image_(dir_.file("ext4.img")), mount_point_(dir_.file("fs")) {
    if (geteuid() != 0) {
      error_ = "mounting a file system needs root";
      return;
    }
    write_file(image_, "");
    if (truncate(image_.c_str(), 16 << 20) != 0 ||
        !run_quietly({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", image_})) {
      error_ = "mkfs.ext4 failed or is missing";
      return;
    }
    mkdir(mount_point_.c_str(), 0755);
    if (!run_quietly({"mount", "-o", "loop", image_, mount_point_})) {
      error_ = "mount -o loop failed (no loop device?)";
      return;
    }
    mounted_ = true;
  }
  ~Ext4Image() {
    if (mounted_ && umount2(mount_point_.c_str(), MNT_DETACH) != 0) {
      ADD_FAILURE() << "umount " << mount_point_ << ": " << strerror(errno);
    }
  }
  Ext4Image(const Ext4Image&) = delete;
  Ext4Image& operator=(const Ext4Image&) = delete;

  // Why there is no file system; empty when there is one.
  const std::string& error() const { return error_; }
  const std::string& path() const { return mount_point_; }
  std::string file(std::string_view name) const {
    return mount_point_ + "/" + std::string(name);
  }

 private:
  TempDir dir_;
  std::string image_;
  std::string mount_point_;
  std::string error_;
  bool mounted_ = false;
};

// R where the database's file can have no other name: ext4 allows it
// 65,000, and every one is taken. The backup is then a copy, and the
// command does as everywhere else.
TEST(FaultTest, RemoveCopiesTheBackupWhereNoHardLinkCanBeMade) {
  Ext4Image fs;
  if (!fs.error().empty()) GTEST_SKIP() << fs.error();
  const std::string db = database(300);
  write_file(fs.file("node_db.dbt"), db);
  ASSERT_EQ(mkdir(fs.file("names").c_str(), 0755), 0);
  int names = 0;
  while (link(fs.file("node_db.dbt").c_str(),
              fs.file("names/" + std::to_string(names)).c_str()) == 0) {
    ++names;
  }
  ASSERT_EQ(errno, EMLINK) << strerror(errno) << " after " << names;
  const std::set<std::string> before = list_dir(fs.path());

  PipeResult result = run_piped(fs.path(), "r\n" + node_number(7) + "\nq\n");
  EXPECT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with(result.status, 0));
  EXPECT_EQ(result.err, "");
  std::string after = db;
  after.erase(db.find(stored_record(7)), stored_record(7).size());
  EXPECT_TRUE(read_file(fs.file("node_db.dbt")) == after);
  EXPECT_TRUE(read_file(fs.file("node_db.bak")) == db);
  struct stat st;
  ASSERT_EQ(stat(fs.file("node_db.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u) << "a copy of its own";
  std::set<std::string> expected = before;
  expected.insert("node_db.bak");
  EXPECT_EQ(list_dir(fs.path()), expected);
  // The old file keeps the names it had, less node_db.dbt.
  ASSERT_EQ(stat(fs.file("names/0").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, static_cast<nlink_t>(names));
  EXPECT_TRUE(read_file(fs.file("names/0")) == db);
}

// F on a disk that fills up while the table is written: the old table
// stays, whole, and one line tells why.
// The reason is the failed write's own, whatever the rows after it do: an
// amount too large to hold leaves a reason of its own behind (ERANGE).
TEST(FaultTest, FileTableOnAFullDiskKeepsTheOldTable) {
  std::string huge_amount = stored_record(2000);
  huge_amount.replace(huge_amount.rfind("25\r\n"), 2, "1e99999");
  const struct {
    const char* name;
    std::string database;
  } kCases[] = {
      {"300 records", database(300)},
      {"2000 records, the last one's amount out of range",
       database(2000) + huge_amount},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tmpfs fs("size=512k");
    if (!fs.error().empty()) GTEST_SKIP() << fs.error();
    const std::string& dir = fs.dir().path();
    write_file(fs.dir().file("node_db.dbt"), c.database);
    write_file(fs.dir().file("table"), "the old table\r\n");
    fs.fill(8192);  // two pages: room for the start of the new table only

    PipeResult result = run_piped(dir, "f\nq\n");
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(exited_with(result.status, 1));
    EXPECT_EQ(result.err,
              std::string("vexlor: table: ") + strerror(ENOSPC) + "\n");
    EXPECT_EQ(read_file(fs.dir().file("table")), "the old table\r\n");
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
  }
}

struct ReceiptFault {
  const char* name;
  const char* mount_options;
  enum Setup { kFillData, kNone, kReadOnly } setup;
  int err;
};

const ReceiptFault kReceiptFaults[] = {
    {"NoSpace", "size=256k", ReceiptFault::kFillData, ENOSPC},
    // The root, the database and the template take three of the inodes.
    {"NoInodes", "size=4m,nr_inodes=24", ReceiptFault::kNone, ENOSPC},
    {"ReadOnly", "size=1m", ReceiptFault::kReadOnly, EROFS},
};

void PrintTo(const ReceiptFault& fault, std::ostream* out) {
  *out << fault.name;
}

class ReceiptFaultTest : public ::testing::TestWithParam<ReceiptFault> {};

// G stops at the first failure that every later receipt would meet too,
// says once which receipt failed and how many were written, and leaves
// only whole receipts.
TEST_P(ReceiptFaultTest, StopsOnceAndLeavesOnlyWholeReceipts) {
  const ReceiptFault& fault = GetParam();
  const int kRecords = 144;
  Tmpfs fs(fault.mount_options);
  if (!fs.error().empty()) GTEST_SKIP() << fs.error();
  const std::string& dir = fs.dir().path();
  write_file(fs.dir().file("node_db.dbt"), database(kRecords));
  write_file(fs.dir().file("bill1.txt"), kTemplate);
  if (fault.setup == ReceiptFault::kReadOnly) {
    ASSERT_TRUE(fs.remount_read_only()) << strerror(errno);
  } else if (fault.setup == ReceiptFault::kFillData) {
    fs.fill(40 << 10);
  }

  PipeResult result = run_piped(dir, "g\nq\n");
  EXPECT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with(result.status, 1));
  int written = 0;
  while (written < kRecords &&
         read_file(fs.dir().file(receipt_name(written))) == receipt(written)) {
    ++written;
  }
  EXPECT_LT(written, kRecords);
  if (fault.setup == ReceiptFault::kReadOnly) {
    EXPECT_EQ(written, 0);
  } else {
    EXPECT_GT(written, 0);  // some fitted before the disk was full
  }
  std::string expected_err =
      "vexlor: " + receipt_name(written) + ": " + strerror(fault.err) +
      "; stopped, " + std::to_string(written) +
      (written == 1 ? " receipt" : " receipts") + " written\n";
  EXPECT_EQ(result.err, expected_err);
  // Nothing but the whole receipts: no empty or partial one, no temporary.
  for (int i = written; i < kRecords; ++i) {
    EXPECT_FALSE(std::filesystem::exists(fs.dir().file(receipt_name(i))))
        << receipt_name(i);
  }
  EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReceiptFaultTest, ::testing::ValuesIn(kReceiptFaults),
    [](const ::testing::TestParamInfo<ReceiptFault>& info) {
      return std::string(info.param.name);
    });

// Through a pipe Add reads its whole dialogue, so that no answer is taken
// as a menu command, and then says the record was not added.
TEST(FaultTest, AddThatCannotWriteSaysTheRecordWasNotAdded) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), "");
  if (int err = set_immutable(dir.file("node_db.dbt"), true); err != 0) {
    GTEST_SKIP() << "chattr +i: " << strerror(err);
  }
  PipeResult result =
      run_piped(dir.path(), "a\n1:1/1\n\n\n\n\n\n\n\n\n2026-01-31\n5\nq\n");
  set_immutable(dir.file("node_db.dbt"), false);
  EXPECT_EQ(result.err,
            "vexlor: node_db.dbt: Operation not permitted; the record was not "
            "added\n");
  EXPECT_TRUE(exited_with(result.status, 1));
  EXPECT_EQ(read_file(dir.file("node_db.dbt")), "");
}

// On a terminal, A, R and M check that they can write the database (R
// and M: and create files beside it; A: create it when missing) before
// their first question: one line, and nothing asked.
TEST(FaultTest, ChangesAskNothingOnATerminalWhenTheyCannotWrite) {
  static const struct {
    const char* name;
    char command;
    bool database;        // there is one
    bool immutable_file;  // else the directory
    const char* error;
  } kCases[] = {
      {"A, database", 'a', true, true, "node_db.dbt: Operation not permitted"},
      {"A, no database", 'a', false, false, ".: Operation not permitted"},
      {"R, database", 'r', true, true, "node_db.dbt: Operation not permitted"},
      {"R, directory", 'r', true, false, ".: Operation not permitted"},
      {"M, database", 'm', true, true, "node_db.dbt: Operation not permitted"},
      {"M, directory", 'm', true, false, ".: Operation not permitted"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.database) write_file(dir.file("node_db.dbt"), stored_record(1));
    std::string locked =
        c.immutable_file ? dir.file("node_db.dbt") : dir.path();
    if (int err = set_immutable(locked, true); err != 0) {
      GTEST_SKIP() << "chattr +i: " << strerror(err);
    }
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ASSERT_TRUE(program.expect("continue ..."));
    program.send(std::string(1, c.command) + "\r");
    EXPECT_TRUE(program.expect(std::string("vexlor: ") + c.error + "\r\n"));
    EXPECT_TRUE(program.expect("Please press a key to continue ...\r\n"));
    program.send("q");
    EXPECT_TRUE(program.expect(": q"));
    program.send("\r");
    std::optional<int> status = program.wait_exit();
    set_immutable(locked, false);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(*status, 1));
    for (const char* question : {"Fido node #", "What node"}) {
      EXPECT_EQ(program.screen().find(question), std::string::npos);
    }
    EXPECT_EQ(list_dir(dir.path()).size(), c.database ? 1u : 0u);
  }
}

// An immutable receipt concerns that receipt only: G reports it and goes
// on. An immutable table is left as it was.
TEST(FaultTest, ImmutableOutputFilesAreLeftAsTheyWere) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), database(3));
  write_file(dir.file("bill1.txt"), kTemplate);
  write_file(dir.file("table"), "old table");
  write_file(dir.file(receipt_name(1)), "old receipt");
  if (int err = set_immutable(dir.file("table"), true); err != 0) {
    GTEST_SKIP() << "chattr +i: " << strerror(err);
  }
  ASSERT_EQ(set_immutable(dir.file(receipt_name(1)), true), 0);

  PipeResult result = run_piped(dir.path(), "f\ng\nq\n");
  set_immutable(dir.file("table"), false);
  set_immutable(dir.file(receipt_name(1)), false);
  EXPECT_TRUE(exited_with(result.status, 1));
  EXPECT_EQ(result.err, "vexlor: table: " + std::string(strerror(EPERM)) +
                            "\nvexlor: " + receipt_name(1) + ": " +
                            strerror(EPERM) + "\n");
  EXPECT_EQ(read_file(dir.file("table")), "old table");
  EXPECT_EQ(read_file(dir.file(receipt_name(1))), "old receipt");
  EXPECT_EQ(read_file(dir.file(receipt_name(0))), receipt(0));
  EXPECT_EQ(read_file(dir.file(receipt_name(2))), receipt(2));
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// Where a file belongs, a FIFO, a device or a directory: every command
// that would read or replace it says so in one line, at once, and touches
// no other file. (A symlink at an output's name is replaced, whatever it
// points to.)
TEST(FaultTest, FilesThatAreNoPlainFilesGetOneLineAndNoHang) {
  enum Kind { kFifo, kDevice, kDirectory };
  struct Case {
    const char* file;
    Kind kind;
    std::string input;
    std::string reason;
  };
  const std::string not_plain = "Not a regular file";
  const std::string is_dir = strerror(EISDIR);
  const std::string kUnchanged = "; the database was left unchanged";
  const std::string kNotAdded = "; the record was not added";
  const std::string kAdd = "a\n1:1/1\n\n\n\n\n\n\n\n\n2026-01-31\n5\n";
  const std::vector<Case> cases = {
      {"node_db.dbt", kFifo, kAdd, not_plain + kNotAdded},
      {"node_db.dbt", kDevice, kAdd, not_plain + kNotAdded},
      {"node_db.dbt", kFifo, "t\n", not_plain},
      {"node_db.dbt", kFifo, "d\n", not_plain},
      {"node_db.dbt", kFifo, "f\n", not_plain},
      {"node_db.dbt", kFifo, "g\n", not_plain},
      {"node_db.dbt", kFifo, "r\n1:249/108\n", not_plain + kUnchanged},
      {"node_db.dbt", kFifo, "m\n1:249/108\n", not_plain + kUnchanged},
      {"node_db.dbt", kDevice, "t\n", not_plain},
      {"node_db.dbt", kDevice, "f\n", not_plain},
      {"node_db.dbt", kDevice, "g\n", not_plain},
      {"node_db.dbt", kDirectory, "f\n", is_dir},
      {"bill1.txt", kFifo, "g\n", not_plain},
      {"bill1.txt", kDevice, "g\n", not_plain},
      {"table", kFifo, "f\n", not_plain},
      {"table", kDirectory, "f\n", is_dir},
      {"249108.txt", kFifo, "g\n", not_plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.kind) + " " +
                 c.input.substr(0, 1));
    TempDir dir;
    if (c.file != std::string("node_db.dbt")) {
      write_file(dir.file("node_db.dbt"),
                 "1:249/108\r\nBBS\r\nSysop\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                 "2026-01-01\r\n25\r\n");
    }
    if (c.file != std::string("bill1.txt")) {
      write_file(dir.file("bill1.txt"), "%address\r\n");
    }
    if (c.file != std::string("table")) write_file(dir.file("table"), "old");
    std::string path = dir.file(c.file);
    int made = c.kind == kFifo     ? mkfifo(path.c_str(), 0644)
               : c.kind == kDevice ? symlink("/dev/zero", path.c_str())
                                   : mkdir(path.c_str(), 0755);
    ASSERT_EQ(made, 0) << strerror(errno);
    std::set<std::string> before = list_dir(dir.path());

    PipeResult result = run_piped(dir.path(), c.input + "q\n", 20s);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(exited_with(result.status, 1));
    EXPECT_EQ(result.err,
              "vexlor: " + std::string(c.file) + ": " + c.reason + "\n");
    EXPECT_EQ(list_dir(dir.path()), before);
    if (c.file != std::string("table")) {
      EXPECT_EQ(read_file(dir.file("table")), "old");
    }
    if (c.kind == kFifo) {
      EXPECT_TRUE(is_fifo(path));
    }
  }
}

// A command that changes the database and cannot take the lock changes
// nothing: one line says why, and the run ends with status 1. The lock is
// the directory, which the program may search and write but not read.
TEST(FaultTest, ChangesThatCannotLockChangeNothing) {
  const std::string kRecord = stored_record(1);
  const std::string kAnswers =
      node_number(1) + "\nBoard\nSysop\n\n\n\n\n\n\n2026-01-31\n5\n";
  const std::string kDenied = "vexlor: .: " + std::string(strerror(EACCES));
  const struct {
    const char* name;
    std::string input;
    std::string err;
  } kCases[] = {
      {"A", "a\n" + kAnswers, kDenied + "; the record was not added\n"},
      {"R", "r\n" + node_number(1) + "\n",
       kDenied + "; the database was left unchanged\n"},
      // M stops at its first read of the records: the answers that follow
      // are taken as menu commands, none of which changes anything.
      {"M", "m\n" + kAnswers, kDenied + "\n"},
  };
  if (geteuid() == 0) {
    // The checkout may lie where only root can reach the program.
    TempDir probe;
    ASSERT_EQ(chmod(probe.path().c_str(), 0777), 0);
    PipeResult result =
        run_piped_prepared(become_nobody_if_root, probe.path(), "q\n");
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
      GTEST_SKIP() << "the user nobody cannot run the program here";
    }
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kRecord);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(dir.file("node_db.dbt").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
    PipeResult result =
        run_piped_prepared(become_nobody_if_root, dir.path(), c.input + "q\n");
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(exited_with(result.status, 1));
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), kRecord);
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"node_db.dbt"});
  }
}

// R or M whose last step, putting the new database in place, fails: a
// file is mounted on node_db.dbt, which no rename replaces. Where the
// system swaps no names (FAT, NFS, Windows), the earlier backup has left
// node_db.bak by then: it must come back, as everywhere else. Where the
// last step succeeds, node_db.bak is the database it replaced, and no
// other file stays.
TEST(FaultTest, RewriteThatFailsAtItsLastStepKeepsTheBackup) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file needs root";
  const std::string kOlder = database(2);
  const std::string kOld = database(40);
  const std::string kBusy =
      "vexlor: node_db.dbt: " + std::string(strerror(EBUSY)) +
      "; the database was left unchanged\n";
  const std::string kRemove = "r\n" + node_number(7) + "\n";
  const std::string kModify = "m\n" + node_number(7) + "\n" + node_number(7) +
                              "\nBoard\nSysop\n\n\n\n\n\n\n2026-01-31\n5\n";
  const struct {
    const char* name;
    std::string input;
    bool swaps;     // the kernel swaps names
    bool earlier;   // there is an earlier node_db.bak
    bool replaced;  // the last step succeeds
  } kCases[] = {
      {"R, no swaps, earlier backup", kRemove, false, true, false},
      {"M, no swaps, earlier backup", kModify, false, true, false},
      {"R, no swaps, no backup", kRemove, false, false, false},
      {"R, swaps, earlier backup", kRemove, true, true, false},
      {"R, no swaps, earlier backup, replaced", kRemove, false, true, true},
      {"R, no swaps, no backup, replaced", kRemove, false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), kOld);
    if (c.earlier) write_file(dir.file("node_db.bak"), kOlder);
    bool mounted = false;
    if (!c.replaced) {
      write_file(dir.file("mounted"), kOld);
      ASSERT_EQ(
          mount(dir.file("mounted").c_str(), dir.file("node_db.dbt").c_str(),
                nullptr, MS_BIND, nullptr),
          0)
          << strerror(errno);
      mounted = true;
    }
    std::set<std::string> before = list_dir(dir.path());
    PipeResult result =
        run_piped_prepared([&] { return c.swaps || refuse_name_swaps(); },
                           dir.path(), c.input + "q\n");
    if (mounted) umount2(dir.file("node_db.dbt").c_str(), MNT_DETACH);
    EXPECT_EQ(result.failure, "");
    if (c.replaced) {
      std::string after = kOld;
      after.erase(kOld.find(stored_record(7)), stored_record(7).size());
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(exited_with(result.status, 0));
      EXPECT_TRUE(read_file(dir.file("node_db.dbt")) == after);
      EXPECT_TRUE(read_file(dir.file("node_db.bak")) == kOld);
      before.insert("node_db.bak");
    } else {
      EXPECT_EQ(result.err, kBusy);
      EXPECT_TRUE(exited_with(result.status, 1));
      EXPECT_TRUE(read_file(dir.file("mounted")) == kOld);
      if (c.earlier) {
        EXPECT_EQ(read_file(dir.file("node_db.bak")), kOlder);
      }
    }
    EXPECT_EQ(list_dir(dir.path()), before);
  }
}

// A working directory where G posts every receipt of |records| as netmail
// into mail/, from 1:249/100.
void set_up_netmail(const TempDir& dir, int records) {
  write_file(dir.file("node_db.dbt"), database(records));
  write_file(dir.file("bill1.txt"), "%address\r\n%sysopname\r\n");
  write_file(dir.file("vexlor.ini"),
             "[netmail]\ndirectory = mail\naddress = 1:249/100\nname = B\n");
  std::filesystem::create_directory(dir.file("mail"));
}

// G posts no message that netmail.log cannot record: a log that cannot be
// written posts nothing, in one line; the receipts are written.
TEST(FaultTest, NetmailLogThatCannotBeWrittenPostsNothing) {
  enum Kind { kImmutable, kFifo, kDirectory };
  const struct {
    Kind kind;
    std::string reason;
  } kCases[] = {
      {kImmutable, strerror(EPERM)},
      {kFifo, "Not a regular file"},
      {kDirectory, strerror(EISDIR)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    set_up_netmail(dir, 2);
    std::string log = dir.file("netmail.log");
    const std::string kOld = "2026-02-05 1:200/0 2 1:249/100 0badcafe\r\n";
    if (c.kind == kImmutable) {
      write_file(log, kOld);
      if (int err = set_immutable(log, true); err != 0) {
        GTEST_SKIP() << "chattr +i: " << strerror(err);
      }
    } else if (c.kind == kFifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0644), 0) << strerror(errno);
    } else {
      ASSERT_EQ(mkdir(log.c_str(), 0755), 0) << strerror(errno);
    }
    PipeResult result = run_piped(dir.path(), "g\nq\n", 20s);
    if (c.kind == kImmutable) set_immutable(log, false);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(exited_with(result.status, 1));
    EXPECT_EQ(result.err,
              "vexlor: netmail.log: " + c.reason + "; no netmail posted\n");
    EXPECT_EQ(read_file(dir.file(receipt_name(1))),
              node_number(1) + "\r\nSysop 1\r\n");
    EXPECT_EQ(list_dir(dir.file("mail")), std::set<std::string>{});
    if (c.kind == kImmutable) {
      EXPECT_EQ(read_file(log), kOld);
    }
  }
}

// netmail.log sits beside the database, here on a disk that fills up
// while G posts: the posting stops there, and every message in the
// netmail directory is one the log records, whole, and no other.
TEST(FaultTest, NetmailLogOnAFullDiskStopsThePosting) {
  const int kRecords = 150;
  Tmpfs fs("size=64k");
  if (!fs.error().empty()) GTEST_SKIP() << fs.error();
  TempDir dir;
  set_up_netmail(dir, kRecords);
  std::filesystem::remove(dir.file("node_db.dbt"));
  write_file(fs.dir().file("node_db.dbt"), database(kRecords));
  ASSERT_EQ(symlink(fs.dir().file("node_db.dbt").c_str(),
                    dir.file("node_db.dbt").c_str()),
            0);
  fs.fill(4096);  // about a hundred lines of the log
  PipeResult result = run_piped(dir.path(), "g\nq\n");
  EXPECT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with(result.status, 1));
  std::vector<std::string> logged =
      lines(read_file(fs.dir().file("netmail.log")).value_or(""));
  ASSERT_GT(logged.size(), 50u);
  ASSERT_LT(logged.size(), static_cast<size_t>(kRecords));
  EXPECT_EQ(result.err, "vexlor: " + fs.dir().file("netmail.log") + ": " +
                            strerror(ENOSPC) + "; stopped, " +
                            std::to_string(logged.size()) +
                            " messages posted\n");
  std::set<std::string> messages = list_dir(dir.file("mail"));
  EXPECT_EQ(messages.size(), logged.size());
  for (size_t i = 0; i < logged.size(); ++i) {
    std::string number = std::to_string(i + 2);
    std::string message =
        read_file(dir.file("mail/" + number + ".msg")).value_or("");
    size_t msgid = message.find("\x01MSGID: ");
    ASSERT_NE(msgid, std::string::npos) << number;
    EXPECT_EQ(logged[i], "2026-03-05 " + node_number(static_cast<int>(i)) +
                             " " + number + " " +
                             message.substr(msgid + 8, 18) + "\r");
  }
  for (int i = 0; i < kRecords; ++i) {
    EXPECT_EQ(read_file(dir.file(receipt_name(i))),
              node_number(i) + "\r\nSysop " + std::to_string(i) + "\r\n");
  }
}

// Standard output that takes nothing: the run says so once and ends with
// status 1, and the commands still do their work.
TEST(FaultTest, FailedStandardOutputIsReportedOnce) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), database(2));
  PipeResult result = run_piped(dir.path(), "t\nf\nt\nq\n", 60s, "/dev/full");
  EXPECT_EQ(result.failure, "");
  EXPECT_TRUE(exited_with(result.status, 1));
  EXPECT_EQ(result.err,
            "vexlor: standard output: " + std::string(strerror(ENOSPC)) + "\n");
  EXPECT_EQ(lines(read_file(dir.file("table")).value_or("")).size(), 4u);
}

// A database with one field of 48 MiB, as a hand edit or a broken import
// leaves: every command holds at most one copy of it.
TEST(FaultTest, HugeFieldCostsOneCopyOfItself) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  constexpr size_t kHuge = 48 << 20;
  constexpr long kAllowedKib = (kHuge >> 10) + 24 * 1024;
  struct Case {
    const char* field;
    int line;  // of the record
    const char* input;
  };
  const Case kCases[] = {
      {"node number", 0, "t\nf\ng\nr\n1:1/1\nq\n"},
      {"BBS name", 1, "t\nf\ng\nr\n1:1/1\nq\n"},
      {"sysop name", 2, "t\nf\ng\nr\n1:1/1\nq\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    TempDir dir;
    // Written in pieces: a child process counts the memory of the test
    // it was forked from.
    std::vector<std::string> fields = lines(stored_record(1));
    {
      std::ofstream db(dir.file("node_db.dbt"), std::ios::binary);
      db << stored_record(0);
      for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        if (i != c.line) {
          db << fields[i] << "\n";
          continue;
        }
        const std::string block(1 << 20, '7');
        for (size_t done = 0; done < kHuge; done += block.size()) db << block;
        db << "\r\n";
      }
      db << stored_record(2);
    }
    size_t db_size = std::filesystem::file_size(dir.file("node_db.dbt"));
    write_file(dir.file("bill1.txt"), "%address\r\n%bbsname\r\n%sysopname\r\n");
    for (const char* command :
         {"t\nq\n", "f\nq\n", "g\nq\n", "r\n1:1/1\nq\n"}) {
      SCOPED_TRACE(command);
      PipeResult result = run_piped(dir.path(), command, 120s, "/dev/null");
      EXPECT_EQ(result.failure, "");
      EXPECT_GT(result.peak_rss_kib, 0);
      EXPECT_LT(result.peak_rss_kib, kAllowedKib);
    }
    // The commands did their work on the huge record too.
    EXPECT_GT(std::filesystem::file_size(dir.file("table")),
              c.line == 0 ? kHuge : 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("node_db.dbt")), db_size);
    if (c.line != 0) {
      EXPECT_GT(std::filesystem::file_size(dir.file(receipt_name(1))), kHuge);
    }
  }
}

// Ctrl-C, SIGTERM or SIGHUP in the middle of a rewrite: node_db.new goes,
// the database and its backup stay as they were, the terminal is restored
// and the signal ends the run. The rewrite is held where it is by the
// terminal: Remove says "Found Record and deleting ..." for each of many
// records of one node as it drops them, and nobody reads the screen.
TEST(FaultTest, SignalMidRewriteRemovesTheRewriteFile) {
  const std::string record =
      "1:1/1\r\nB\r\nS\r\n\r\n\r\n\r\n\r\n\r\n\r\n2026-01-01\r\n5\r\n";
  std::string db = database(3);
  for (int i = 0; i < 20000; ++i) db += record;
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    TempDir dir;
    write_file(dir.file("node_db.dbt"), db);
    write_file(dir.file("node_db.bak"), "an older database");
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ASSERT_TRUE(program.expect("continue ..."));
    program.send("r\r");
    ASSERT_TRUE(program.expect("What node to delete? "));
    program.send("1:1/1\r");
    ASSERT_TRUE(program.expect("Remove 20,000 records? (y/N) "));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("y\r");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(dir.file("node_db.new")) &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(1000);
    }
    ASSERT_TRUE(std::filesystem::exists(dir.file("node_db.new")));
    kill(program.pid(), signo);
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signo)
        << "status " << *status;
    EXPECT_EQ(list_dir(dir.path()),
              (std::set<std::string>{"node_db.bak", "node_db.dbt"}));
    EXPECT_TRUE(read_file(dir.file("node_db.dbt")) == db);
    EXPECT_EQ(read_file(dir.file("node_db.bak")), "an older database");
    struct termios now;
    ASSERT_TRUE(program.settings(&now));
    EXPECT_TRUE(same_terminal_settings(program.initial_settings(), now));
  }
}

// R killed just before and just after each of its calls on the
// database's files, one run for each: node_db.dbt is always the whole old
// or the whole new database, node_db.bak a whole database that existed,
// and the old one once the new one is in place. The next R, of another
// node, takes what the killed one left as the database it replaces: the
// database less that node, its backup what was there, and nothing else.
TEST(FaultTest, RemoveKilledAtAnyOfItsCallsLeavesWholeDatabases) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a pause holds no program run through "
                 << program_launcher();
  }
  const int kRecords = 5000;  // a database of several write blocks
  const int kVictim = kRecords / 2, kNext = 7;
  auto without = [&](std::initializer_list<int> gone) {
    std::string text;
    for (int i = 0; i < kRecords; ++i) {
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) {
        text += stored_record(i);
      }
    }
    return text;
  };
  const std::string older = database(kRecords + 1);
  const std::string old_db = database(kRecords);
  const std::string new_db = without({kVictim});
  for (bool earlier_backup : {false, true}) {
    SCOPED_TRACE(earlier_backup ? "over an earlier node_db.bak"
                                : "no node_db.bak yet");
    int saw_old = 0, saw_new = 0;
    for (int call = 1, ended = 0; !ended; ++call) {
      for (const char* when : {"before", "after"}) {
        SCOPED_TRACE(std::string("killed ") + when + " call " +
                     std::to_string(call));
        TempDir dir;
        write_file(dir.file("node_db.dbt"), old_db);
        if (earlier_backup) write_file(dir.file("node_db.bak"), older);
        ProgramPause pause(when,
                           "open+write+pwrite+ftruncate+copy_file_range+"
                           "fsync+fdatasync+link+rename+renameat2+unlink",
                           "node_db", call);
        PipeResult result;
        std::thread run([&] {
          result =
              run_piped(dir.path(), "r\n" + node_number(kVictim) + "\nq\n");
        });
        pid_t pid = pause.wait();
        if (pid > 0) kill(pid, SIGKILL);
        run.join();
        ASSERT_GE(pid, 0);
        std::optional<std::string> db = read_file(dir.file("node_db.dbt"));
        std::optional<std::string> bak = read_file(dir.file("node_db.bak"));
        ASSERT_TRUE(db == old_db || db == new_db)
            << "node_db.dbt is neither database: "
            << (db ? std::to_string(db->size()) + " bytes" : "missing");
        if (bak) {
          ASSERT_TRUE(bak == old_db || (earlier_backup && bak == older))
              << "node_db.bak is no database that existed: " << bak->size()
              << " bytes";
        } else {
          ASSERT_FALSE(earlier_backup) << "the earlier backup is lost";
        }
        if (db == new_db) {
          ASSERT_TRUE(bak == old_db) << "the new database is in place "
                                        "without the one it replaced";
        }
        if (pid == 0) {  // it ended before the call: the whole run
          EXPECT_TRUE(exited_with_zero(result.status)) << result.err;
          EXPECT_TRUE(db == new_db);
          ended = 1;
          break;
        }
        (db == old_db ? saw_old : saw_new)++;
        PipeResult next =
            run_piped(dir.path(), "r\n" + node_number(kNext) + "\nq\n");
        EXPECT_TRUE(exited_with_zero(next.status)) << next.err;
        EXPECT_TRUE(
            read_file(dir.file("node_db.dbt")) ==
            (db == old_db ? without({kNext}) : without({kVictim, kNext})));
        EXPECT_TRUE(read_file(dir.file("node_db.bak")) == db);
        EXPECT_EQ(list_dir(dir.path()),
                  (std::set<std::string>{"node_db.bak", "node_db.dbt"}));
      }
    }
    // Kills fell both before and after the new database took its place.
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);
  }
}

// A signal right after a temporary file comes to be, and before the
// program has done anything more: its name is listed for the signal's
// cleanup before it can exist, so none is left behind, and every file that
// was there is as it was.
TEST(FaultTest, SignalJustAfterATemporaryFileIsCreatedLeavesNone) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a pause holds no program run through "
                 << program_launcher();
  }
  static const struct {
    const char* name;
    const char* input;
    const char* when;
    const char* call;
    const char* match;
    int nth;
  } kCases[] = {
      {"F: the table", "f\nq\n", "after", "open", "table.", 1},
      {"G: the first receipt", "g\nq\n", "after", "open", ".txt.", 1},
      {"G: the third receipt", "g\nq\n", "after", "open", ".txt.", 3},
      {"R: the new database", "r\n1:200/1\nq\n", "after", "open", "node_db.new",
       1},
      // Linked where the file system can, else copied (the asan preset).
      {"R: the backup's second name or copy", "r\n1:200/1\nq\n", "after",
       "link+open", "node_db.bak.tmp", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), database(5));
    write_file(dir.file("bill1.txt"), kTemplate);
    write_file(dir.file("table"), "old table");
    write_file(dir.file(receipt_name(0)), "old");
    ProgramPause pause(c.when, c.call, c.match, c.nth);
    PipeResult result;
    std::thread run([&] { result = run_piped(dir.path(), c.input); });
    pid_t pid = pause.wait();
    if (pid > 0) kill(pid, SIGTERM);
    run.join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WIFSIGNALED(result.status) &&
                WTERMSIG(result.status) == SIGTERM)
        << "status " << result.status << ": " << result.err;
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), database(5));
    EXPECT_EQ(read_file(dir.file("table")), "old table");
    std::optional<std::string> first = read_file(dir.file(receipt_name(0)));
    EXPECT_TRUE(first == "old" || first == receipt(0));
  }
}

// Ctrl-C or SIGTERM while G is at work, with batches of receipts already
// in place and one being written: the signal removes every temporary file
// of the batch, and each receipt is the old one or the whole new one. G is
// held just before it puts receipt kInPlace in place, after the first
// batch's flush; the receipts before it are the new ones, the rest old.
TEST(FaultTest, SignalMidReceiptsLeavesOnlyWholeReceipts) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a pause holds no program run through "
                 << program_launcher();
  }
  const int kRecords = 6000;  // some batches
  const int kInPlace = 1500;
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    TempDir dir;
    write_file(dir.file("node_db.dbt"), database(kRecords));
    write_file(dir.file("bill1.txt"), kTemplate);
    for (int i = 0; i < kRecords; ++i) {
      write_file(dir.file(receipt_name(i)), "old");
    }
    ProgramPause pause("before", "rename", ".txt.", kInPlace + 1);
    PtyProcess program;
    ASSERT_TRUE(program.start(dir.path()));
    ASSERT_TRUE(program.expect("continue ..."));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("g");
    ASSERT_TRUE(program.expect("-----+: g"));
    ASSERT_TRUE(program.wait_for_raw_mode());
    program.send("\r");
    ASSERT_EQ(pause.wait(), program.pid());
    if (signo == SIGINT) {
      program.send("\x03");
    } else {
      kill(program.pid(), signo);
    }
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signo)
        << "status " << *status;
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    int renewed = 0;
    for (int i = 0; i < kRecords; ++i) {
      std::optional<std::string> text = read_file(dir.file(receipt_name(i)));
      if (text == receipt(i)) {
        ++renewed;
      } else {
        ASSERT_EQ(text, "old") << receipt_name(i);
      }
    }
    EXPECT_EQ(renewed, kInPlace);
  }
}

}  // namespace

namespace {

// A payment that the database took but the journal could not: one line
// says so, the booking stands, and the next start that can write the
// journal books it there.
TEST(BooksFaultTest, AnImmutableJournalLeavesTheBookingStanding) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), database(3));
  write_file(dir.file("vexlor.ini"), "[journal]\n");
  ASSERT_TRUE(exited_with_zero(run_piped(dir.path(), "q\n").status));
  std::string journal = read_file(dir.file("payments.journal")).value_or("");
  if (int err = set_immutable(dir.file("payments.journal"), true); err != 0) {
    GTEST_SKIP() << "chattr +i: " << strerror(err);
  }
  PipeResult pay =
      run_with_arguments(dir.path(), {"--pay", node_number(1), "10"}, "");
  set_immutable(dir.file("payments.journal"), false);
  EXPECT_EQ(node_number(1) + ": paid $35.00 in all, balance $25.00\n", pay.out);
  EXPECT_EQ(
      "vexlor: payments.journal: Operation not permitted; the booking "
      "stands; the next start puts it in the books\n",
      pay.err);
  EXPECT_TRUE(exited_with(pay.status, 1));
  EXPECT_NE(read_file(dir.file("node_db.dbt")).value_or("").find("\r\n35\r\n"),
            std::string::npos);
  EXPECT_EQ(journal, read_file(dir.file("payments.journal")));
  PipeResult start = run_piped(dir.path(), "q\n");
  EXPECT_TRUE(exited_with_zero(start.status));
  EXPECT_EQ(
      "vexlor: payments.journal: 1 difference to node_db.dbt booked "
      "against equity:unjournaled\n",
      start.err);
  EXPECT_NE(read_file(dir.file("payments.journal"))
                .value_or("")
                .find("! (4) difference to node_db.dbt found at start-up\n"
                      "    ; node: " +
                      node_number(1) +
                      "\n"
                      "    ; sysop: Sysop 1\n"
                      "    nodes:" +
                      node_number(1) + "  $-10.00\n"),
            std::string::npos);
}

// The books on a full disk: M's payment stands, told in one line, the
// menu goes on; once there is room, a start books it.
TEST(BooksFaultTest, AFullDiskForTheBooks) {
  Tmpfs fs("size=64k,nr_inodes=32");
  if (!fs.error().empty()) GTEST_SKIP() << fs.error();
  TempDir dir;
  write_file(dir.file("node_db.dbt"), database(3));
  write_file(dir.file("vexlor.ini"),
             "[journal]\ndirectory = " + fs.dir().path() + "\n");
  ASSERT_TRUE(exited_with_zero(run_piped(dir.path(), "q\n").status));
  // The journal ends at a page's end, so that the next byte needs one more
  // page, which a full tmpfs has not.
  std::string journal = fs.dir().file("payments.journal");
  std::string text = read_file(journal).value_or("");
  size_t pad = 4096 - (text.size() + 3) % 4096;
  write_file(journal, text + "; " + std::string(pad, '-') + "\n");
  ASSERT_EQ(0u, read_file(journal).value_or("").size() % 4096);
  fs.fill(0);
  std::string answers;
  for (const char* field :
       {"BBS 1", "Sysop 1", "x", "x", "x", "x", "x", "x", "2026-01-01", "10"}) {
    answers += std::string(field) + "\n";
  }
  PipeResult session =
      run_piped(dir.path(), "m\n" + node_number(1) + "\n" + node_number(1) +
                                "\n" + answers + "t\nq\n");
  EXPECT_TRUE(exited_with(session.status, 1));
  EXPECT_EQ("vexlor: " + journal +
                ": No space left on device; the booking stands; the next "
                "start puts it in the books\n",
            session.err);
  EXPECT_NE(session.out.find(node_number(1) + "       Sysop 1                "
                                              "2026-01-01  $ 25.00\n"),
            std::string::npos)
      << session.out;
  std::filesystem::remove(fs.dir().file("filler"));
  PipeResult start = run_piped(dir.path(), "q\n");
  EXPECT_TRUE(exited_with_zero(start.status)) << start.err;
  EXPECT_NE(read_file(journal).value_or("").find("  $-10.00\n"),
            std::string::npos);
}

// Books that are no plain files are refused at once, never waited on.
TEST(BooksFaultTest, AJournalThatIsAFifo) {
  TempDir dir;
  write_file(dir.file("node_db.dbt"), database(2));
  write_file(dir.file("vexlor.ini"), "[journal]\n");
  ASSERT_EQ(0, mkfifo(dir.file("payments.journal").c_str(), 0644));
  PipeResult start = run_piped(dir.path(), "q\n");
  EXPECT_FALSE(start.timed_out);
  EXPECT_TRUE(exited_with(start.status, 1));
  EXPECT_EQ(
      "vexlor: payments.journal: Not a regular file; the books were not "
      "checked\n",
      start.err);
  PipeResult history =
      run_with_arguments(dir.path(), {"--history", node_number(0)}, "");
  EXPECT_TRUE(exited_with(history.status, 2));
}

}  // namespace
