/*
 * Starts the program under test as a child process and checks what it does, either through three
 * pipes (run_piped, run_with_arguments) or on a pseudo-terminal (PtyProcess). Every start goes
 * through program_environment, which copies this process's environment, adds libfaketime with the
 * clock in g_fake_now, and hands the next start the preload and settings of a pending ProgramPause
 * in g_pause. exec_program then resets signals, changes directory and execs the launcher or binary
 * in the forked child. The parent polls non-blocking descriptors against a deadline and reaps or
 * kills the child. FakeNow and ProgramPause change what the next start gets through the two
 * file-level globals, so they must exist before that start.
 */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Read by program_environment, which copies each entry except the ones it rebuilds.
extern char** environ;

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// More output than any test expects: a program caught in a loop that
// prints is stopped before it fills the memory.
constexpr size_t kMaxOutput = 16 << 20;

// Milliseconds left until |deadline|, for poll().
int remaining_ms(Clock::time_point deadline) {
  // A deadline already past gives a negative count, which is clamped to 0 because a negative
  // timeout makes poll() wait forever.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// |bytes| with control characters shown as escapes, for failure messages.
std::string escaped(std::string_view bytes) {
  std::string text;
  // Each byte is taken as unsigned so bytes of 128 and up pass through unchanged, and only 0..31
  // and 127 become hex escapes: "a\tb\n" becomes a\x09b\n.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\\') {
      // The backslash is doubled so an escape in the message cannot be mistaken for a byte that
      // really was a backslash.
      text += "\\\\";
    } else if (c < 32 || c == 127) {
      char code[8];
      snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Where libfaketime is installed: multiarch and plain library directories
// differ between distributions and architectures.
std::string find_faketime_library() {
  namespace fs = std::filesystem;
  // Tried first directly under each root, then under each of its subdirectories, such as
  // /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1.
  const fs::path kName = fs::path("faketime") / "libfaketime.so.1";
  for (const char* root : {"/usr/lib", "/usr/local/lib", "/usr/lib64"}) {
    // With an error_code, a root that does not exist gives an empty iteration instead of an
    // exception.
    std::error_code ec;
    if (fs::exists(fs::path(root) / kName, ec)) {
      return (fs::path(root) / kName).string();
    }
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      if (fs::exists(entry.path() / kName, ec)) {
        return (entry.path() / kName).string();
      }
    }
  }
  // Empty means not found; program_environment turns that into a failure.
  return "";
}

// The child's side of a fork: everything the test process may have changed
// about signals goes back to the defaults the program expects.
void reset_signals() {
  // Dispositions set to SIG_IGN and the blocked mask survive execve, so without this the program
  // would start with, for example, SIGPIPE ignored by run_once.
  for (int signo : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    signal(signo, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Pointers into |strings|, ending in nullptr, for execve().
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  // The pointers stay valid only while |strings| lives and is not resized, so callers keep the
  // vector alive until execve.
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The program under test and what starts it: this build's binary, unless
// the environment names another and a launcher for it, as in
// VEXLOR_LAUNCHER=wine VEXLOR_BINARY=/absolute/path/vexlor.exe for a
// Windows build.
std::string program_binary() {
  const char* binary = getenv("VEXLOR_BINARY");
  // VEXLOR_BINARY as a macro is the build's default path; an empty variable counts as unset.
  return binary != nullptr && *binary != '\0' ? binary : VEXLOR_BINARY;
}

std::vector<std::string> program_command() {
  std::vector<std::string> command;
  const char* launcher = getenv("VEXLOR_LAUNCHER");
  // As with the binary, an empty VEXLOR_LAUNCHER means no launcher.
  if (launcher != nullptr && *launcher != '\0') command.push_back(launcher);
  command.push_back(program_binary());
  return command;
}

// |args| is taken by value so the launcher and binary can be put in front of it without touching
// the caller's vector.
[[noreturn]] void exec_program(const std::string& dir,
                               const std::vector<char*>& envp,
                               std::vector<std::string> args = {}) {
  reset_signals();
  // Exit codes 126 (chdir) and 127 (exec), and 125 in run_once (stdout file), tell a failure to
  // start apart from the program's own codes.
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> command = program_command();
  args.insert(args.begin(), command.begin(), command.end());
  std::vector<char*> argv = c_strings(args);
  // The launcher may be a bare name, found through PATH.
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

void set_nonblocking(int fd) {
  // Every descriptor the parent polls is non-blocking so drain and write return EAGAIN instead of
  // stalling past the deadline.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what |fd| has into |out|. False at its end.
bool drain(int fd, std::string* out) {
  char buffer[4096];
  for (;;) {
    // Reads until the pipe is empty: EAGAIN means the writer is still there (true); 0 at end of
    // file or any other error returns false.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Waits for |pid| until |deadline|, setting |*peak_rss_kib| from its
// resource usage. False when it is still running.
bool reap(pid_t pid, int* status, long* peak_rss_kib,
          Clock::time_point deadline) {
  for (;;) {
    struct rusage usage;
    // WNOHANG keeps this from blocking past |deadline|; the child is checked every 5 ms. ru_maxrss
    // is in kilobytes on Linux.
    pid_t done = wait4(pid, status, WNOHANG, &usage);
    if (done == pid) *peak_rss_kib = usage.ru_maxrss;
    if (done == pid) return true;
    // For example ECHILD when the child was already reaped; waiting longer could not help.
    if (done < 0 && errno != EINTR) return true;  // not ours any more
    if (Clock::now() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
}

}  // namespace

// The lock is the directory itself, as the program takes it.
DatabaseHold::DatabaseHold(const std::string& dir) {
  // O_CLOEXEC keeps the lock from passing to programs started while it is held.
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // flock blocks until the lock is free; on failure the descriptor is closed and held() reports
  // false.
  if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) release();
}

void DatabaseHold::release() {
  // Closing the descriptor drops the flock, and fd_ of -1 makes a second release, or the
  // destructor's, do nothing.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vexlor-e2e-XXXXXX").string();
  // mkdtemp replaces the six X characters in place; path_ stays empty on failure, so the
  // destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "mkdtemp: " << strerror(errno);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Errors are ignored: a destructor has no one to report them to.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  // |name| is joined as given, so it may contain further slashes.
  return path_ + "/" + std::string(name);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failure to open gives nullopt; an existing empty file gives "".
  if (!in.is_open()) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  // An existing file is truncated; a failure marks the test failed but does not stop it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::set<std::string> list_dir(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // A missing or unreadable directory gives an empty set instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.insert(entry.path().filename().string());
  }
  // The Windows build keeps its database lock in a hidden file of its own,
  // which stays; it is none of the files a test looks for.
  if (program_binary().ends_with(".exe")) names.erase("node_db.lck");
  return names;
}

namespace {

// The pause the next program is to get, if any.
const ProgramPause* g_pause = nullptr;

// Swapped by FakeNow; read once per start by program_environment.
std::string g_fake_now = kFakeNow;

}  // namespace

std::string program_launcher() {
  const char* launcher = getenv("VEXLOR_LAUNCHER");
  // Unlike program_command, this keeps an empty variable as "", which callers treat the same as
  // unset.
  return launcher != nullptr ? launcher : "";
}

ProgramPause::ProgramPause(std::string_view when, std::string_view calls,
                           std::string_view match, int nth, bool next_program) {
  // Both FIFOs live in the pause's own temporary directory, which the program learns from
  // VEXLOR_PAUSE_DIR.
  std::string reached = dir_.file("reached");
  std::string resume = dir_.file("resume");
  EXPECT_EQ(mkfifo(reached.c_str(), 0600), 0) << strerror(errno);
  EXPECT_EQ(mkfifo(resume.c_str(), 0600), 0) << strerror(errno);
  // Open before the program starts, so that it never finds no reader.
  reached_ = open(reached.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reached_, 0) << strerror(errno);
  // VEXLOR_PAUSE_AT joins the four parts with colons, as in before:link:db:1.
  env_ = {"LD_PRELOAD=" VEXLOR_PAUSE_LIBRARY,
          "VEXLOR_PAUSE_AT=" + std::string(when) + ":" + std::string(calls) +
              ":" + std::string(match) + ":" + std::to_string(nth),
          "VEXLOR_PAUSE_DIR=" + dir_.path()};
  if (next_program) {
    // Only one pause can wait for the next start, since g_pause holds one pointer.
    EXPECT_EQ(g_pause, nullptr) << "one pause at a time";
    g_pause = this;
  }
}

ProgramPause::~ProgramPause() {
  // A pause destroyed before any start must not leave a dangling pointer for program_environment.
  if (g_pause == this) g_pause = nullptr;
  if (reached_ >= 0) close(reached_);
}

pid_t ProgramPause::wait(std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  std::string said;
  // The program writes a single line: "p <pid>" when held, "e" when it exits without reaching the
  // call.
  while (said.find('\n') == std::string::npos) {
    pollfd fd = {reached_, POLLIN, 0};
    int n = poll(&fd, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    // Zero from poll means the deadline passed with nothing to read.
    if (n <= 0) {
      ADD_FAILURE() << "the program did not reach its pause within "
                    << timeout.count() << " ms";
      return -1;
    }
    char buffer[64];
    // Reads of a non-blocking FIFO may return EAGAIN; that leaves got negative and the loop polls
    // again.
    ssize_t got = read(reached_, buffer, sizeof buffer);
    if (got > 0) said.append(buffer, static_cast<size_t>(got));
    if (got == 0) break;  // closed without a whole line
  }
  if (said == "e\n") return 0;
  if (!said.starts_with("p ")) {
    ADD_FAILURE() << "the pause said \"" << escaped(said) << "\"";
    return -1;
  }
  // "p 4321\n" gives 4321; atoi stops at the newline.
  return static_cast<pid_t>(atoi(said.c_str() + 2));
}

void ProgramPause::resume() {
  // The program holds the FIFO open for reading while it waits; opening
  // and closing it ends the wait.
  int fd = open(dir_.file("resume").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "the program is not waiting: " << strerror(errno);
  if (fd >= 0) close(fd);
}

// The previous clock is moved aside and put back by the destructor, so nested FakeNow objects
// restore in reverse order.
FakeNow::FakeNow(std::string when) : before_(std::move(g_fake_now)) {
  g_fake_now = std::move(when);
}

FakeNow::~FakeNow() { g_fake_now = std::move(before_); }

std::vector<std::string> program_environment(std::string* error) {
  std::string library = find_faketime_library();
  if (library.empty()) {
    *error =
        "libfaketime.so.1 not found: install the Debian package faketime; "
        "the program's date must not depend on today's";
    return {};
  }
  // The result is the preload list in the order: a pause's library, then any LD_PRELOAD already
  // set, then libfaketime.
  std::string preload = library;
  std::string asan_options = "verify_asan_link_order=0";
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    std::string_view entry(*p);
    if (entry.starts_with("LD_PRELOAD=")) {
      preload = std::string(entry.substr(11)) + ":" + library;
    } else if (entry.starts_with("ASAN_OPTIONS=")) {
      // libfaketime must be preloaded before libasan in a sanitizer build,
      // which ASan would refuse.
      asan_options = std::string(entry.substr(13)) + ":" + asan_options;
    } else if (!entry.starts_with("FAKETIME")) {
      env.emplace_back(entry);
    }
  }
  if (g_pause != nullptr) {
    for (const std::string& entry : g_pause->environment()) {
      if (entry.starts_with("LD_PRELOAD=")) {
        preload = entry.substr(11) + ":" + preload;
      } else {
        env.push_back(entry);
      }
    }
    // Cleared here so the pause reaches exactly one start; a later run gets the plain environment.
    g_pause = nullptr;  // one program
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("ASAN_OPTIONS=" + asan_options);
  env.push_back("FAKETIME=@" + g_fake_now);
  // Never empty on success, since three entries are always added, so callers take an empty vector
  // as failure.
  return env;
}

PipeResult run_piped(const std::string& dir, std::string_view input,
                     std::chrono::milliseconds timeout,
                     const char* stdout_path) {
  return run_with_arguments(dir, {}, input, timeout, stdout_path);
}

namespace {

PipeResult run_once(const std::string& dir,
                    const std::vector<std::string>& args,
                    std::string_view input, std::chrono::milliseconds timeout,
                    const char* stdout_path) {
  PipeResult result;
  // The environment is built before fork so the child only has to exec.
  std::vector<std::string> env = program_environment(&result.failure);
  if (env.empty()) return result;
  std::vector<char*> envp = c_strings(env);
  // The program may quit before it has read all its input.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec, while the copies made by dup2
  // onto 0, 1 and 2 stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    // Opened without O_CREAT, so |stdout_path| must already exist, like /dev/full.
    int out_fd = stdout_path == nullptr ? out[1] : open(stdout_path, O_WRONLY);
    if (out_fd < 0) _exit(125);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    exec_program(dir, envp, args);
  }
  // The parent closes the child's ends at once, so end of file arrives on out and err when the
  // program and its children close theirs.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    result.failure = std::string("fork: ") + strerror(errno);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Runs only after fork succeeded; on failure all six descriptors are already closed above.
  for (int fd : {in[1], out[0], err[0]}) set_nonblocking(fd);

  Clock::time_point deadline = Clock::now() + timeout;
  int to_child = in[1];
  bool out_open = true, err_open = true;
  // Empty input closes stdin at once, so the program reads end of file instead of waiting.
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  while ((out_open || err_open) && Clock::now() < deadline) {
    // poll ignores a negative descriptor, so a closed stream is dropped from the set by passing
    // -1.
    pollfd fds[3] = {{to_child, POLLOUT, 0},
                     {out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 3, remaining_ms(deadline)) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      // Writes as much of the rest as the pipe takes; |input| shrinks by what was written.
      ssize_t n = write(to_child, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
        close(to_child);  // the end of input, or the program stopped reading
        to_child = -1;
      }
    }
    if (fds[1].revents != 0) out_open = drain(out[0], &result.out);
    if (fds[2].revents != 0) err_open = drain(err[0], &result.err);
    // 16 << 20 is 16,777,216 bytes, counted over both streams together.
    if (result.out.size() + result.err.size() > kMaxOutput) {
      result.failure = "the program wrote more than " +
                       std::to_string(kMaxOutput) + " bytes; killed";
      kill(pid, SIGKILL);
      break;
    }
  }
  if (to_child >= 0) close(to_child);
  close(out[0]);
  close(err[0]);
  // The same deadline is reused: a loop that ended at the deadline gives reap a single check
  // before the kill.
  if (!reap(pid, &result.status, &result.peak_rss_kib, deadline)) {
    kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    result.timed_out = true;
  }
  // A failure already set, such as the output limit, is kept instead of being replaced.
  if (result.timed_out && result.failure.empty()) {
    result.failure = "the program was still running after " +
                     std::to_string(timeout.count()) +
                     " ms; output so far: " + escaped(result.out);
  }
  return result;
}

// Under load wine now and then fails to start a program at all: exit
// status 1 with not a byte from it, where the program always writes
// something, at least a "vexlor:" line, before it exits with 1. Such a
// start is made once more; a program that ran is never run again.
bool never_started(const PipeResult& result) {
  // Applies only with a launcher, so a native program is never run twice.
  return !program_launcher().empty() && !result.timed_out &&
         WIFEXITED(result.status) && WEXITSTATUS(result.status) == 1 &&
         result.out.empty() && result.err.find("vexlor") == std::string::npos;
}

}  // namespace

PipeResult run_with_arguments(const std::string& dir,
                              const std::vector<std::string>& args,
                              std::string_view input,
                              std::chrono::milliseconds timeout,
                              const char* stdout_path) {
  PipeResult result = run_once(dir, args, input, timeout, stdout_path);
  // With |stdout_path|, |out| is always empty, so the test could not tell a silent start apart; no
  // second run is made then.
  if (stdout_path == nullptr && never_started(result)) {
    result = run_once(dir, args, input, timeout, stdout_path);
  }
  return result;
}

::testing::AssertionResult exited_with(int status, int code) {
  // The checks run from exact match to normal exit with another code to a signal, with the raw
  // status as the last resort.
  if (WIFEXITED(status) && WEXITSTATUS(status) == code) {
    return ::testing::AssertionSuccess();
  }
  if (WIFEXITED(status)) {
    return ::testing::AssertionFailure()
           << "exit status " << WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return ::testing::AssertionFailure()
           << "killed by signal " << WTERMSIG(status) << " ("
           << strsignal(WTERMSIG(status)) << ")";
  }
  return ::testing::AssertionFailure() << "wait status " << status;
}

double cpu_seconds(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return -1;
  // The command name in parentheses may hold spaces; fields 14 and 15
  // (utime, stime) count from after it, where field 3 begins.
  size_t close_paren = stat->rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(stat->substr(close_paren + 1));
  std::string field;
  long long ticks = 0;
  // Field 3 is the first word after the name; fields 14 and 15 are added, so 200 and 50 ticks at
  // 100 ticks per second give 2.5.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stoll(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

PtyProcess::~PtyProcess() {
  // exited_ marks a child already reaped by wait_exit, whose pid must not be signalled again.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

int PtyProcess::fork_on_terminal(std::string* error) {
  // Settings known before the child starts, so that what it leaves behind
  // can be compared with them without a race.
  int scratch_master, scratch_slave;
  // A scratch terminal is opened and closed only to learn a fresh terminal's default settings.
  if (openpty(&scratch_master, &scratch_slave, nullptr, nullptr, nullptr) !=
      0) {
    *error = std::string("openpty: ") + strerror(errno);
    return -1;
  }
  tcgetattr(scratch_slave, &initial_);
  close(scratch_slave);
  close(scratch_master);
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  // The child's terminal gets those same settings and a 25-row, 80-column window.
  int pid = forkpty(&master_, nullptr, &initial_, &size);
  if (pid < 0) {
    *error = std::string("forkpty: ") + strerror(errno);
  } else if (pid > 0) {
    // Only the parent's master is made close-on-exec and non-blocking; the child gets the slave as
    // its standard streams.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    set_nonblocking(master_);
  }
  return pid;
}

::testing::AssertionResult PtyProcess::start(const std::string& dir) {
  return start(dir, {});
}

::testing::AssertionResult PtyProcess::start(
    const std::string& dir, const std::vector<std::string>& args) {
  std::string error;
  std::vector<std::string> env = program_environment(&error);
  if (env.empty()) return ::testing::AssertionFailure() << error;
  std::vector<char*> envp = c_strings(env);
  pid_ = fork_on_terminal(&error);
  // The child never returns: exec_program either execs or exits.
  if (pid_ == 0) exec_program(dir, envp, args);
  if (pid_ < 0) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtyProcess::start_in_shell(const std::string& dir) {
  std::string error;
  std::vector<std::string> env = program_environment(&error);
  if (env.empty()) return ::testing::AssertionFailure() << error;
  // No start-up file, and a prompt the test can find.
  std::erase_if(env, [](const std::string& entry) {
    // ENV would let dash read a start-up file, and a test's own PS1 would hide the prompt expect()
    // looks for.
    return entry.starts_with("ENV=") || entry.starts_with("PS1=");
  });
  env.push_back("PS1=$ ");
  std::vector<char*> envp = c_strings(env);
  pid_ = fork_on_terminal(&error);
  if (pid_ == 0) {
    reset_signals();
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The name is found through PATH in the environment built above.
    std::vector<std::string> args = {"dash", "-i"};
    std::vector<char*> argv = c_strings(args);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) return ::testing::AssertionFailure() << error;
  // The prompt is matched before typing so the keys are not sent while the shell is still
  // starting.
  if (auto shown = expect("$ "); !shown) return shown;
  // The shell's own echo of the command line is matched here too.
  std::string command = "'" + program_binary() + "'\n";
  send(command);
  // For "'/build/vexlor'\n" this is "d/vexlor'", the last nine characters before the newline.
  return expect(command.substr(command.size() - 10, 9));
}

void PtyProcess::send(std::string_view keys) {
  while (!keys.empty()) {
    // A write to the master can return EAGAIN when the terminal's input buffer is full.
    ssize_t n = write(master_, keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // Reading the screen lets a program blocked on output go on and then read the keys.
      read_some(10ms);  // the program is writing; let it go on
    } else if (n < 0 && errno != EINTR) {
      ADD_FAILURE() << "cannot type on the terminal: " << strerror(errno);
      return;
    }
  }
}

void PtyProcess::resize(int columns) {
  struct winsize size = {};
  size.ws_row = 25;
  // The row count stays 25 as set by fork_on_terminal.
  size.ws_col = static_cast<unsigned short>(columns);
  // Setting the size on the master sends SIGWINCH to the terminal's foreground process group.
  EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0) << strerror(errno);
}

bool PtyProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd fd = {master_, POLLIN, 0};
  // Nothing ready within |timeout| counts as still open, so callers keep waiting.
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      screen_.append(buffer, static_cast<size_t>(n));
      // The same 16 MiB limit as for pipes, so a looping program cannot fill memory.
      if (screen_.size() > kMaxOutput) {
        ADD_FAILURE() << "the program wrote more than " << kMaxOutput
                      << " bytes; killed";
        kill(pid_, SIGKILL);
        return false;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: every process has closed the terminal.
    return n < 0 && errno == EAGAIN;
  }
}

::testing::AssertionResult PtyProcess::expect(
    std::string_view text, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Only text after matched_ counts, so the same prompt printed twice needs two calls.
    size_t pos = screen_.find(text, matched_);
    if (pos != std::string::npos) {
      // For "ab$ cd" with matched_ 0, "$ " is found at 2 and matched_ becomes 4.
      matched_ = pos + text.size();
      return ::testing::AssertionSuccess();
    }
    // A deadline already past gives 0, which polls without waiting.
    bool open = read_some(std::chrono::milliseconds(remaining_ms(deadline)));
    // Text that arrived together with the end of output still matches before the failure is
    // reported.
    if (screen_.find(text, matched_) != std::string::npos) continue;
    if (!open || Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << (open ? "timed out" : "the program closed the terminal")
             << " waiting for \"" << escaped(text)
             << "\"; the screen after the last match: \""
             << escaped(std::string_view(screen_).substr(matched_)) << "\"";
    }
  }
}

::testing::AssertionResult PtyProcess::expect_absent(
    std::string_view text, std::chrono::milliseconds duration) {
  Clock::time_point deadline = Clock::now() + duration;
  // Reads for the whole |duration| unless the terminal closes first, so late output is caught.
  while (Clock::now() < deadline &&
         read_some(std::chrono::milliseconds(remaining_ms(deadline)))) {
  }
  // matched_ is not moved, so a later expect() can still find |text|.
  if (screen_.find(text, matched_) == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "\"" << escaped(text) << "\" appeared too early: \""
         << escaped(std::string_view(screen_).substr(matched_)) << "\"";
}

::testing::AssertionResult PtyProcess::wait_for_raw_mode(
    std::chrono::milliseconds timeout) {
  return wait_for_mode(false, timeout);
}

::testing::AssertionResult PtyProcess::wait_for_canonical_mode(
    std::chrono::milliseconds timeout) {
  return wait_for_mode(true, timeout);
}

::testing::AssertionResult PtyProcess::wait_for_mode(
    bool canonical, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  struct termios now;
  for (;;) {
    if (tcgetattr(master_, &now) != 0) {
      return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
    }
    // ICANON set means canonical mode; the flag is compared with the wanted state.
    if (((now.c_lflag & ICANON) != 0) == canonical) {
      return ::testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "the terminal stayed " << (canonical ? "out of" : "in")
             << " canonical mode; the screen: \""
             << escaped(std::string_view(screen_).substr(matched_)) << "\"";
    }
    // Reading meanwhile keeps a program that is writing from blocking before it changes mode.
    read_some(2ms);
  }
}

::testing::AssertionResult PtyProcess::settings(struct termios* out) const {
  // On the master, tcgetattr() reports the slave's settings, also after
  // the program has closed it.
  if (tcgetattr(master_, out) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
}

std::optional<int> PtyProcess::wait_exit(std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  int status;
  for (;;) {
    // WNOHANG lets the loop keep the terminal drained until the deadline.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep reading: a program blocked on a full terminal never ends.
    read_some(10ms);
  }
  // Set before draining so the destructor does not kill or wait for a child already reaped.
  exited_ = true;
  // What it wrote before it ended is still to be read.
  Clock::time_point drained = Clock::now() + 5s;
  // Draining ends when a 100 ms read adds nothing, at the end of output, or after 5 s.
  size_t before;
  do {
    before = screen_.size();
  } while (read_some(100ms) && (screen_.size() > before) &&
           Clock::now() < drained);
  return status;
}

::testing::AssertionResult same_terminal_settings(
    const struct termios& expected, const struct termios& actual) {
  std::ostringstream differences;
  auto flags = [&](const char* name, tcflag_t want, tcflag_t got) {
    if (want != got) {
      // Flags print in octal: a flag word of 01 read back as 03 prints "c_iflag: 01 became 03;",
      // and std::dec restores decimal for the control characters.
      differences << " " << name << ": 0" << std::oct << want << " became 0"
                  << got << std::dec << ";";
    }
  };
  flags("c_iflag", expected.c_iflag, actual.c_iflag);
  flags("c_oflag", expected.c_oflag, actual.c_oflag);
  flags("c_cflag", expected.c_cflag, actual.c_cflag);
  flags("c_lflag", expected.c_lflag, actual.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i]) {
      // int{} prints a control character as a number instead of as the character itself.
      differences << " c_cc[" << i << "]: " << int{expected.c_cc[i]}
                  << " became " << int{actual.c_cc[i]} << ";";
    }
  }
  if (cfgetispeed(&expected) != cfgetispeed(&actual) ||
      cfgetospeed(&expected) != cfgetospeed(&actual)) {
    differences << " speed changed;";
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  // The ICANON and ECHO notes, added only when the flag is off, name the two modes whose loss a
  // user notices first.
  return ::testing::AssertionFailure()
         << "terminal settings not restored:" << differences.str()
         << ((actual.c_lflag & ICANON) ? "" : " ICANON is off;")
         << ((actual.c_lflag & ECHO) ? "" : " ECHO is off;");
}
