// Runs the vexlor binary as a user would: through pipes with exact bytes,
// or on a pseudo-terminal with keys typed and the screen read back.
//
// The program reads the clock at start-up, so every run fakes it with
// libfaketime (Debian package faketime) at kFakeNow.
#ifndef VEXLOR_TESTS_PROCESS_H_
#define VEXLOR_TESTS_PROCESS_H_

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The local time every run of the program sees at start-up.
inline constexpr char kFakeNow[] = "2026-03-05 12:00:00";

// Runs every program started meanwhile on a clock set to |when| (as
// kFakeNow, "YYYY-MM-DD hh:mm:ss") instead of kFakeNow: a test that plays
// months of work sets the clock of each session.
class FakeNow {
 public:
  explicit FakeNow(std::string when);
  ~FakeNow();
  FakeNow(const FakeNow&) = delete;
  FakeNow& operator=(const FakeNow&) = delete;

 private:
  std::string before_;
};

// A fresh temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // |name| inside the directory.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// The whole content of |path|, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// The names in |dir|, without "." and "..".
std::set<std::string> list_dir(const std::string& dir);

// The environment of a run: ours, plus the fake clock, plus what a
// ProgramPause adds. Empty, with |*error| set, when libfaketime cannot be
// found.
std::vector<std::string> program_environment(std::string* error);

// The launcher the program under test runs through (wine, for the
// Windows build), or "" for a program of this system. A ProgramPause
// cannot hold a launched program: the launcher's calls are not the
// program's. Nor do the faults of this system (a FIFO, chattr) reach it
// as they reach a program of its own.
std::string program_launcher();

// Holds the next program a test starts (run_piped, run_with_arguments,
// PtyProcess::start) at one of its calls to the C library, until resume()
// or until the test kills it, so that a signal or a kill falls exactly
// where the test wants it: |when| is "before" or "after" the |nth| call
// (from 1) of |calls| ("link", "rename+renameat2"; see tests/pause_at.cc)
// whose path, or the path of whose open file, holds |match|. One pause
// holds one program once; it must outlive the program's start. Without
// |next_program|, no run of this program gets it: the test starts another
// program with environment() itself.
class ProgramPause {
 public:
  ProgramPause(std::string_view when, std::string_view calls,
               std::string_view match, int nth = 1, bool next_program = true);
  ~ProgramPause();
  ProgramPause(const ProgramPause&) = delete;
  ProgramPause& operator=(const ProgramPause&) = delete;

  // Waits until the program is held there and returns its process ID, or
  // 0 when it exited without getting there. Fails the test, returning -1,
  // after |timeout|.
  pid_t wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));

  // Lets the held program go on.
  void resume();

  // What the program's environment gets.
  const std::vector<std::string>& environment() const { return env_; }

 private:
  TempDir dir_;
  int reached_ = -1;
  std::vector<std::string> env_;
};

struct PipeResult {
  std::string out;
  std::string err;
  int status = -1;  // as from waitpid
  bool timed_out = false;
  long peak_rss_kib = -1;  // the program's peak resident memory
  std::string failure;     // why the program could not be run, when it couldn't
};

// Holds the database lock of the directory |dir| as a copy of the program
// does while it changes the database there, so that a command of another
// copy waits as long as a test likes: until release() or the end.
class DatabaseHold {
 public:
  explicit DatabaseHold(const std::string& dir);
  ~DatabaseHold() { release(); }
  DatabaseHold(const DatabaseHold&) = delete;
  DatabaseHold& operator=(const DatabaseHold&) = delete;

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Runs the program in |dir| with |input| as its whole standard input and
// collects its output. A run still going after |timeout| is killed. With
// |stdout_path|, standard output goes to that file (such as /dev/full)
// instead, and |out| stays empty.
PipeResult run_piped(
    const std::string& dir, std::string_view input,
    std::chrono::milliseconds timeout = std::chrono::seconds(60),
    const char* stdout_path = nullptr);

// As run_piped, with |args| on the command line.
PipeResult run_with_arguments(
    const std::string& dir, const std::vector<std::string>& args,
    std::string_view input,
    std::chrono::milliseconds timeout = std::chrono::seconds(60),
    const char* stdout_path = nullptr);

// True when |status| is a normal exit with |code|; otherwise says what it
// was.
::testing::AssertionResult exited_with(int status, int code);
inline ::testing::AssertionResult exited_with_zero(int status) {
  return exited_with(status, 0);
}

// CPU time (user + system) that the running process |pid| has used so far,
// in seconds; negative when it cannot be read.
double cpu_seconds(pid_t pid);

// The program on a pseudo-terminal of its own, as its controlling terminal.
class PtyProcess {
 public:
  PtyProcess() = default;
  ~PtyProcess();  // kills a program still running
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Starts the program in |dir|. The terminal starts with the settings
  // of a fresh pseudo-terminal, kept in initial_settings().
  ::testing::AssertionResult start(const std::string& dir);
  // As start(), with |args| on the command line.
  ::testing::AssertionResult start(const std::string& dir,
                                   const std::vector<std::string>& args);

  // Starts an interactive job-control shell (dash) in |dir| on the
  // terminal, with the prompt "$ ", and the program in it as a job; the
  // test types "exit" when the program is done. The terminal's settings
  // are as for start(): dash leaves them alone.
  ::testing::AssertionResult start_in_shell(const std::string& dir);

  // Types |keys| on the terminal.
  void send(std::string_view keys);

  // Makes the terminal's window |columns| wide, as a user dragging it
  // does; the program gets a SIGWINCH.
  void resize(int columns);

  // Reads the screen until |text| appears after the end of the previous
  // match; the match then moves past it.
  ::testing::AssertionResult expect(
      std::string_view text,
      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Reads the screen for |duration| and fails when |text| appears after
  // the previous match.
  ::testing::AssertionResult expect_absent(std::string_view text,
                                           std::chrono::milliseconds duration);

  // Waits until the program has switched the terminal out of canonical
  // mode, which it does only while it waits for input. Keys sent after
  // this reach its own line editing, never the terminal's.
  ::testing::AssertionResult wait_for_raw_mode(
      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until the terminal is back in canonical mode: the program has
  // taken what it read and is busy, or is done.
  ::testing::AssertionResult wait_for_canonical_mode(
      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The terminal's current settings.
  ::testing::AssertionResult settings(struct termios* out) const;
  const struct termios& initial_settings() const { return initial_; }

  // Waits for the program to end, reading the screen meanwhile. Returns
  // its waitpid status, or nullopt after |timeout|.
  std::optional<int> wait_exit(
      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  pid_t pid() const { return pid_; }
  // Everything the program has written to the terminal so far.
  const std::string& screen() const { return screen_; }

 private:
  // Forks a child on a fresh 25x80 pseudo-terminal whose settings are kept
  // in initial_. Returns what forkpty does: 0 in the child, its pid in the
  // parent, or -1 with |*error| set.
  int fork_on_terminal(std::string* error);
  // Reads what is available within |timeout|. False at the end of output.
  bool read_some(std::chrono::milliseconds timeout);
  ::testing::AssertionResult wait_for_mode(bool canonical,
                                           std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  struct termios initial_ = {};
  std::string screen_;
  size_t matched_ = 0;  // screen_ before this is matched already
};

// Describes how |actual| differs from |expected| in the modes, control
// characters and speeds; success when it does not.
::testing::AssertionResult same_terminal_settings(
    const struct termios& expected, const struct termios& actual);

#endif  // VEXLOR_TESTS_PROCESS_H_
