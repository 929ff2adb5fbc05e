// platform.h for Linux, the BSDs and macOS. CMake defines
// VEXLOR_HAVE_COPY_FILE_RANGE, VEXLOR_HAVE_F_FULLFSYNC and VEXLOR_HAVE_LINK
// where the system has them; without them the portable paths below, and
// the callers' copies, do the work.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__)
#include <limits.h>
#include <sys/sysctl.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include "platform.h"

// ---- Errors

const char* system_error_text(int err) { return strerror(err); }

// ---- The terminal and console input

namespace {

// The settings the program puts the terminal in, by what it is doing.
enum TerminalMode {
  kLineMode,       // between reads: no echo
  kRawMode,        // a key at a time
  kRawCtrlCIsKey,  // the same, with Ctrl-C a key instead of SIGINT
  kModes,
};

int g_fd = -1;
struct termios g_saved;          // as found at start-up
struct termios g_modes[kModes];  // the program's own
struct termios g_drain_mode;     // takes what is there, without waiting
// The mode in force, or -1 while the terminal has the settings it came with.
volatile sig_atomic_t g_mode = -1;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;
// Keys typed before a stop, taken from the terminal before the shell can
// read them; read_console() delivers them first. Only a stop adds to them,
// and the reader takes them with SIGTSTP blocked.
char g_kept[4096];
volatile sig_atomic_t g_kept_size = 0;
volatile sig_atomic_t g_stops = 0;
// A signal that concerns a wait for a key writes a byte here, so that the
// wait ends even when the signal came just before it began.
int g_wake[2] = {-1, -1};
void (*volatile g_cleanup)() = nullptr;

void set_mode(int mode) {
  g_mode = mode;
  // TCSANOW: keys typed ahead must survive the switch.
  tcsetattr(g_fd, TCSANOW, &g_modes[mode]);
}

void restore() {
  if (g_mode >= 0) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_mode = -1;
  }
}

void wake() {
  int saved_errno = errno;
  if (g_wake[1] >= 0 && write(g_wake[1], "", 1) < 0) {
    // The pipe is full: a wake-up is pending anyway.
  }
  errno = saved_errno;
}

void on_fatal_signal(int signo) {
  if (g_cleanup != nullptr) g_cleanup();
  // The program's modes keep keys typed ahead at a signal key (see
  // make_modes); when Ctrl-C or Ctrl-\ ends it, they go with it, as a
  // terminal drops them, instead of reaching the shell.
  if (g_mode >= 0 && (signo == SIGINT || signo == SIGQUIT)) {
    tcflush(g_fd, TCIFLUSH);
  }
  restore();
  signal(signo, SIG_DFL);
  raise(signo);
}

void on_resize(int /*signo*/) {
  g_resized = 1;
  wake();
}

// Back from a stop: the shell has had the terminal meanwhile.
void on_continue(int /*signo*/) {
  int saved_errno = errno;
  int mode = g_mode;
  if (mode >= 0) tcsetattr(g_fd, TCSANOW, &g_modes[mode]);
  g_resumed = 1;
  wake();
  errno = saved_errno;
}

void install_handler(int signo, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the signal ends a wait for a key, so that the line
  // being edited is drawn again at once.
  sigaction(signo, &action, nullptr);
}

// Takes the keys typed before a stop into g_kept: the shell that gets the
// terminal would read them otherwise.
void keep_typed_keys() {
  tcsetattr(g_fd, TCSANOW, &g_drain_mode);
  size_t size = static_cast<size_t>(g_kept_size);
  ssize_t n;
  while (size < sizeof g_kept &&
         (n = read(g_fd, g_kept + size, sizeof g_kept - size)) > 0) {
    size += static_cast<size_t>(n);
  }
  g_kept_size = static_cast<sig_atomic_t>(size);
}

// Ctrl-Z: the terminal as the user had it while the program is stopped,
// as every program that changes it does, and the program's own again after.
void on_stop(int signo) {
  int saved_errno = errno;
  int mode = g_mode;
  g_stops = g_stops + 1;
  if (mode >= 0) {
    keep_typed_keys();
    tcsetattr(g_fd, TCSANOW, &g_saved);
  }
  signal(signo, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signo);
  raise(signo);
  // Stops here, until SIGCONT; a program that no job-control shell
  // started is not stopped at all. The mask is this thread's: with
  // another thread running, sigprocmask() would be unspecified.
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  install_handler(signo, on_stop);
  if (mode >= 0 && g_mode == mode) tcsetattr(g_fd, TCSANOW, &g_modes[mode]);
  errno = saved_errno;
}

void install_fatal_signal_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signo, &action, nullptr);
  }
}

// Whether |signo| was ignored when the program started, as a shell without
// job control leaves SIGTSTP.
bool ignored(int signo) {
  struct sigaction action;
  return sigaction(signo, nullptr, &action) == 0 &&
         action.sa_handler == SIG_IGN;
}

// Sets up g_modes from g_saved. |suspend|: Ctrl-Z stops the program.
void make_modes(bool suspend) {
  struct termios line = g_saved;
  // Without job control Ctrl-Z arrives as a key, which ends console input.
  if (!suspend) line.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Keys typed while a command runs are echoed once, by the line editing
  // of the prompt that reads them, never by the terminal beforehand.
  line.c_lflag &= ~(ECHO | ECHONL);
  // Keys typed right before Ctrl-Z, in the same read, stay for the line
  // after fg; the terminal would drop them with the signal.
  line.c_lflag |= NOFLSH;
  g_modes[kLineMode] = line;
  struct termios raw = line;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  // Enter's CR reaches the line editing as it is, so that a pasted CR LF
  // stays one line end instead of two.
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_modes[kRawMode] = raw;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  g_modes[kRawCtrlCIsKey] = raw;
  g_drain_mode = raw;
  g_drain_mode.c_cc[VMIN] = 0;
}

void install_handlers(bool suspend) {
  install_fatal_signal_handlers();
  atexit(restore);
  install_handler(SIGWINCH, on_resize);
  if (suspend) {
    install_handler(SIGTSTP, on_stop);
    install_handler(SIGCONT, on_continue);
  }
}

}  // namespace

void set_signal_cleanup(void (*cleanup)()) {
  g_cleanup = cleanup;
  install_fatal_signal_handlers();
}

bool is_terminal(int fd) { return isatty(fd) != 0; }

int stream_descriptor(FILE* stream) { return fileno(stream); }

bool terminal_open(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  if (pipe(g_wake) == 0) {
    for (int end : g_wake) {
      fcntl(end, F_SETFD, FD_CLOEXEC);
      fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
  } else {
    g_wake[0] = g_wake[1] = -1;
  }
  bool suspend = !ignored(SIGTSTP);
  make_modes(suspend);
  install_handlers(suspend);
  set_mode(kLineMode);
  return true;
}

void terminal_enter_raw(CtrlC ctrl_c) {
  if (g_fd >= 0) set_mode(ctrl_c == CtrlC::kIsKey ? kRawCtrlCIsKey : kRawMode);
}

void terminal_leave_raw() {
  if (g_fd >= 0) set_mode(kLineMode);
}

int terminal_columns() {
  struct winsize size;
  if (g_fd < 0 || ioctl(g_fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int terminal_rows() {
  struct winsize size;
  if (g_fd < 0 || ioctl(g_fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

bool terminal_resized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool terminal_resumed() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

namespace {

// Waits until |fd| has input or a signal has woken the wait. Returns 0 when
// there is input, EINTR after a signal, or why the wait failed.
int wait_for_input(int fd, int milliseconds, bool* ready) {
  *ready = false;
  pollfd fds[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  int n = poll(fds, fd == g_fd ? 2 : 1, milliseconds);
  if (n < 0) return errno;
  if (fd == g_fd && fds[1].revents != 0) {
    char drained[64];
    while (read(g_wake[0], drained, sizeof drained) > 0) {
    }
    return EINTR;
  }
  *ready = n > 0;
  return 0;
}

// Holds SIGTSTP off for its lifetime, so that a stop cannot take keys
// from the terminal while they are being read.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stop, &old_);
  }
  ~StopsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Moves what a stop kept, as much as fits, to |buffer|. False when there
// is none. Call with stops held.
bool take_kept_keys(char* buffer, size_t size, size_t* got) {
  size_t kept = static_cast<size_t>(g_kept_size);
  if (kept == 0) return false;
  *got = std::min(size, kept);
  memcpy(buffer, g_kept, *got);
  memmove(g_kept, g_kept + *got, kept - *got);
  g_kept_size = static_cast<sig_atomic_t>(kept - *got);
  return true;
}

// read_console() on the terminal. The keys a stop kept came before any
// the terminal has now; a stop between the wait and the read may have
// taken what the wait saw, and the caller then looks again.
int read_terminal(char* buffer, size_t size, size_t* got) {
  int stops;
  {
    StopsHeld held;
    if (take_kept_keys(buffer, size, got)) return 0;
    stops = g_stops;
  }
  bool ready;
  if (int err = wait_for_input(g_fd, -1, &ready); err != 0) return err;
  StopsHeld held;
  if (g_stops != stops) return EINTR;
  ssize_t n = read(g_fd, buffer, size);
  if (n < 0) return errno;
  *got = static_cast<size_t>(n);
  return 0;
}

}  // namespace

int read_console(int fd, char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (fd == g_fd) return read_terminal(buffer, size, got);
  ssize_t n = read(fd, buffer, size);
  if (n < 0) return errno;
  *got = static_cast<size_t>(n);
  return 0;
}

int console_input_within(int fd, int milliseconds, bool* ready) {
  *ready = true;
  if (fd != g_fd || g_kept_size > 0) return 0;
  return wait_for_input(fd, milliseconds, ready);
}

// ---- Files

namespace {

int open_flags(unsigned flags) {
  int result = O_CLOEXEC;
  if ((flags & kOpenReadWrite) == kOpenReadWrite) {
    result |= O_RDWR;
  } else if (flags & kOpenWrite) {
    result |= O_WRONLY;
  } else {
    result |= O_RDONLY;
  }
  if (flags & kOpenCreate) result |= O_CREAT;
  if (flags & kOpenExclusive) result |= O_EXCL;
  if (flags & kOpenTruncate) result |= O_TRUNC;
  if (flags & kOpenNoFollow) result |= O_NOFOLLOW;
  if (flags & kOpenNoWait) result |= O_NONBLOCK;
  return result;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::kSymlink;
  }
  info.size = st.st_size;
  info.mode = static_cast<int>(st.st_mode & 07777);
  return info;
}

}  // namespace

int open_file(const char* path, unsigned flags, int mode, int* fd) {
  int file = open(path, open_flags(flags), static_cast<mode_t>(mode));
  if (file < 0) return errno;
  // Only the open itself was not to wait.
  if ((flags & kOpenNoWait) &&
      fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
    int err = errno;
    close(file);
    return err;
  }
  *fd = file;
  return 0;
}

int close_file(int fd) { return close(fd) == 0 ? 0 : errno; }

int open_stream(int fd, const char* mode, FILE** stream) {
  *stream = fdopen(fd, mode);
  return *stream != nullptr ? 0 : errno;
}

int read_file(int fd, char* buffer, size_t size, size_t* got) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int read_file_at(int fd, char* buffer, size_t size, int64_t offset,
                 size_t* got) {
  for (;;) {
    ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int write_all_at(int fd, std::string_view text, int64_t offset) {
  while (!text.empty()) {
    ssize_t n =
        pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

int rewind_file(int fd) { return lseek(fd, 0, SEEK_SET) < 0 ? errno : 0; }

int truncate_file(int fd, int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int file_info(int fd, FileInfo* info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *info = info_of(st);
  return 0;
}

int path_info(const char* path, FileInfo* info) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno;
  *info = info_of(st);
  return 0;
}

int set_file_mode(int fd, int mode) {
  return fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int copy_in_kernel(int in, int out, bool* done) {
  *done = false;
#ifdef VEXLOR_HAVE_COPY_FILE_RANGE
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) {
      *done = true;
      return 0;
    }
    if (n > 0 || errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP) {
      return 0;
    }
    return errno;
  }
#else
  (void)in;
  (void)out;
  return 0;
#endif
}

int sync_file(int fd) {
#ifdef VEXLOR_HAVE_F_FULLFSYNC
  // macOS's fsync() leaves the data in the drive's cache. Some file
  // systems refuse F_FULLFSYNC; fsync() is then the best there is.
  if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return fsync(fd) == 0 ? 0 : errno;
}

int sync_directory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = sync_file(fd);
  close(fd);
  return err;
}

int sync_file_system(const char* path) {
#ifdef VEXLOR_HAVE_SYNCFS
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
#else
  (void)path;
  return ENOTSUP;
#endif
}

int rename_file(const char* from, const char* to) {
  return rename(from, to) == 0 ? 0 : errno;
}

int exchange_files(const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOTSUP;
#endif
}

int link_file(const char* from, const char* to) {
#ifdef VEXLOR_HAVE_LINK
  return link(from, to) == 0 ? 0 : errno;
#else
  (void)from;
  (void)to;
  return ENOTSUP;
#endif
}

int rename_new(const char* from, const char* to) {
  // A link fails when |to| exists; the second name then goes. link() is
  // used here whatever VEXLOR_HAVE_LINK says: no portable path without it
  // keeps |to| from being replaced.
  if (link(from, to) != 0) {
    int err = errno;
#ifdef RENAME_NOREPLACE
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP) {
      // A file system without hard links (FAT) may still rename so.
      if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
      }
      err = errno == EINVAL ? ENOTSUP : errno;
    }
#endif
    return err;
  }
  unlink(from);  // a leftover name is harmless: the file is whole
  return 0;
}

int list_directory(const char* path, std::vector<std::string>* names) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return errno;
  names->clear();
  errno = 0;
  // One thread reads this stream: readdir() is safe so.
  // cppcheck-suppress readdirCalled
  while (const struct dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
    errno = 0;
  }
  int err = errno;
  closedir(dir);
  return err;
}

int real_path(const char* path, std::string* real) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return errno;
  *real = resolved;
  free(resolved);
  return 0;
}

int remove_file(const char* path) { return unlink(path) == 0 ? 0 : errno; }

// ---- The database lock

// The lock is taken on the database's directory itself, not on
// node_db.dbt: a rewrite replaces node_db.dbt by a rename, and a lock on the
// old file would then guard nothing. The directory stays put and needs no
// lock file of its own. flock() rather than fcntl() locks, because fcntl()
// cannot put an exclusive lock on a directory, which cannot be opened for
// writing.
int open_lock(const char* directory, int* lock) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *lock = fd;
  return 0;
}

int take_lock(int lock, bool exclusive, bool wait) {
  int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (flock(lock, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void close_lock(int lock) { close(lock); }

// ---- Processes and time

int process_id() { return static_cast<int>(getpid()); }

namespace {

// The name the kernel keeps for the process |pid| (its executable's file
// name, cut to 15 bytes): readable for every process, of every user.
// Empty where the system has no /proc of that kind.
std::string command_name(const std::string& pid) {
  int fd = open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char name[64];
  ssize_t n = read(fd, name, sizeof name);
  close(fd);
  if (n <= 0) return "";
  return std::string(name, static_cast<size_t>(n));
}

}  // namespace

ProcessKind process_kind(int pid) {
  if (pid <= 0) return ProcessKind::kGone;
  if (kill(pid, 0) != 0 && errno == ESRCH) return ProcessKind::kGone;
  std::string theirs = command_name(std::to_string(pid));
  std::string ours = command_name("self");
  // Gone since kill(), or no /proc: nothing more to tell.
  if (theirs.empty() || ours.empty()) return ProcessKind::kUnknown;
  return theirs == ours ? ProcessKind::kThisProgram
                        : ProcessKind::kOtherProgram;
}

std::future<int> start_in_background(const std::function<int()>& task) {
  // A new thread starts with its creator's signal mask: all blocked.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::future<int> result;
  try {
    result = std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    // No thread to be had: the caller waits for the task instead.
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!result.valid()) {
    std::promise<int> done;
    done.set_value(task());
    result = done.get_future();
  }
  return result;
}

int executable_path(std::string* path) {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string name(size, '\0');
  if (_NSGetExecutablePath(name.data(), &size) != 0) return ENAMETOOLONG;
  return real_path(name.c_str(), path);
#elif defined(__FreeBSD__)
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char name[PATH_MAX];
  size_t size = sizeof name;
  if (sysctl(mib, 4, name, &size, nullptr, 0) != 0) return errno;
  return real_path(name, path);
#else
  // Linux, and the systems that give /proc the same link.
  return real_path("/proc/self/exe", path);
#endif
}

bool local_time(time_t now, struct tm* local) {
  return localtime_r(&now, local) != nullptr;
}
