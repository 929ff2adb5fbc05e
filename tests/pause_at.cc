// Preloaded into the program by the tests (LD_PRELOAD), this library stops
// it at one call to the C library until the test lets it go on or kills
// it: a signal or a kill then falls at a moment the test chose, never at
// one that the machine's speed chose. Without its settings in the
// environment it passes every call straight on.
//
//   VEXLOR_PAUSE_AT=WHEN:CALLS:MATCH:N  stops before or after (WHEN) the
//     Nth call (from 1) of any of CALLS ("link", "rename+renameat2") whose
//     path, or the path of whose open file, holds MATCH;
//   VEXLOR_PAUSE_DIR=DIR  holds the FIFOs DIR/reached and DIR/resume.
//
// At the call it writes "p PID\n" to DIR/reached and waits until a writer
// has opened and closed DIR/resume. A program that exits without getting
// there writes "e\n" instead, so that the test need not wait for a time.
// The library defines the calls themselves; fortified inline wrappers of
// them in the headers would clash.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

// The calls it can stop at.
enum Call {
  kOpen,
  kLink,
  kRename,
  kRenameat2,
  kUnlink,
  kWrite,
  kPwrite,
  kFsync,
  kFdatasync,
  kSyncfs,
  kFtruncate,
  kCopyFileRange,
  kFopen,
  kCalls,
};
constexpr const char* kCallNames[kCalls] = {
    "open",   "link",  "rename",    "renameat2", "unlink",    "write",
    "pwrite", "fsync", "fdatasync", "syncfs",    "ftruncate", "copy_file_range",
    "fopen",
};

struct Settings {
  bool active = false;
  bool after = false;
  bool watched[kCalls] = {};
  char match[PATH_MAX] = "";
  long nth = 1;
  char reached[PATH_MAX] = "";
  char resume[PATH_MAX] = "";
};

Settings g_settings;
std::atomic<long> g_seen{0};
std::atomic<bool> g_paused{false};

// Opens |path| with the kernel itself: the calls here must not count.
int open_direct(const char* path, int flags) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, 0));
}

void write_direct(int fd, const char* text) {
  if (syscall(SYS_write, fd, text, strlen(text)) < 0) {
    // The test has gone: nothing to tell.
  }
}

__attribute__((constructor)) void read_settings() {
  const char* at = getenv("VEXLOR_PAUSE_AT");
  const char* dir = getenv("VEXLOR_PAUSE_DIR");
  if (at == nullptr || dir == nullptr) return;
  char when[16], calls[256];
  Settings& s = g_settings;
  if (sscanf(at, "%15[^:]:%255[^:]:%4095[^:]:%ld", when, calls, s.match,
             &s.nth) != 4) {
    return;
  }
  s.after = strcmp(when, "after") == 0;
  for (char* name = strtok(calls, "+"); name != nullptr;
       name = strtok(nullptr, "+")) {
    for (int call = 0; call < kCalls; ++call) {
      if (strcmp(name, kCallNames[call]) == 0) s.watched[call] = true;
    }
  }
  snprintf(s.reached, sizeof s.reached, "%s/reached", dir);
  snprintf(s.resume, sizeof s.resume, "%s/resume", dir);
  s.active = true;
}

__attribute__((destructor)) void tell_the_end() {
  if (!g_settings.active || g_paused) return;
  int fd = open_direct(g_settings.reached, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  write_direct(fd, "e\n");
  syscall(SYS_close, fd);
}

bool watched(Call call) {
  return g_settings.active && !g_paused && g_settings.watched[call];
}

bool holds_match(const char* path) {
  return path != nullptr && strstr(path, g_settings.match) != nullptr;
}

bool file_holds_match(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  return holds_match(path);
}

// Whether this call is the one to stop at.
bool is_the_one(bool matches) {
  if (!matches) return false;
  return g_seen.fetch_add(1) + 1 == g_settings.nth;
}

void stop_here() {
  g_paused = true;
  // The way on is open before the test hears of the stop, so that it
  // can let the program go on at once.
  int resume =
      open_direct(g_settings.resume, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int fd = open_direct(g_settings.reached, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    char text[32];
    snprintf(text, sizeof text, "p %d\n", static_cast<int>(getpid()));
    write_direct(fd, text);
    syscall(SYS_close, fd);
  }
  if (resume < 0) return;
  // A writer that opens and closes the FIFO ends the wait.
  pollfd wait = {resume, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
  syscall(SYS_close, resume);
}

// The C library's own |name|, found once: a plain static, as a guarded
// one could wait on itself in a signal handler.
template <typename F>
F next(const char* name, std::atomic<F>* found) {
  F real = found->load(std::memory_order_relaxed);
  if (real == nullptr) {
    real = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    found->store(real, std::memory_order_relaxed);
  }
  return real;
}

#define REAL(Type, name)                          \
  static std::atomic<Type> found_##name{nullptr}; \
  Type real = next<Type>(#name, &found_##name)

// Calls |real| with the pause before or after it, when |matches|.
template <typename Call>
auto paused(bool matches, Call real) {
  bool stop = is_the_one(matches);
  if (stop && !g_settings.after) stop_here();
  auto result = real();
  if (stop && g_settings.after) {
    int saved = errno;
    stop_here();
    errno = saved;
  }
  return result;
}

using Open = int (*)(const char*, int, ...);

int open_with(Open real, const char* path, int flags, mode_t mode) {
  if (!watched(kOpen)) return real(path, flags, mode);
  return paused(holds_match(path), [&] { return real(path, flags, mode); });
}

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
}

// A call on the open file |fd|.
#define PAUSE_FD_CALL(call, ret, name, params, args)                \
  extern "C" ret name params {                                      \
    using Real = ret(*) params;                                     \
    REAL(Real, name);                                               \
    if (!watched(call)) return real args;                           \
    return paused(file_holds_match(fd), [&] { return real args; }); \
  }

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  REAL(Open, open);
  return open_with(real, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  REAL(Open, open64);
  return open_with(real, path, flags, mode);
}

// Other programs than this one (a tosser, say) open files through stdio.
extern "C" FILE* fopen(const char* path, const char* mode) {
  using Real = FILE* (*)(const char*, const char*);
  REAL(Real, fopen);
  if (!watched(kFopen)) return real(path, mode);
  return paused(holds_match(path), [&] { return real(path, mode); });
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  using Real = FILE* (*)(const char*, const char*);
  REAL(Real, fopen64);
  if (!watched(kFopen)) return real(path, mode);
  return paused(holds_match(path), [&] { return real(path, mode); });
}

extern "C" int link(const char* from, const char* to) {
  using Real = int (*)(const char*, const char*);
  REAL(Real, link);
  if (!watched(kLink)) return real(from, to);
  return paused(holds_match(from) || holds_match(to),
                [&] { return real(from, to); });
}

extern "C" int rename(const char* from, const char* to) {
  using Real = int (*)(const char*, const char*);
  REAL(Real, rename);
  if (!watched(kRename)) return real(from, to);
  return paused(holds_match(from) || holds_match(to),
                [&] { return real(from, to); });
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir,
                         const char* to, unsigned flags) {
  using Real = int (*)(int, const char*, int, const char*, unsigned);
  REAL(Real, renameat2);
  if (!watched(kRenameat2)) return real(from_dir, from, to_dir, to, flags);
  return paused(holds_match(from) || holds_match(to),
                [&] { return real(from_dir, from, to_dir, to, flags); });
}

extern "C" int unlink(const char* path) {
  using Real = int (*)(const char*);
  REAL(Real, unlink);
  if (!watched(kUnlink)) return real(path);
  return paused(holds_match(path), [&] { return real(path); });
}

PAUSE_FD_CALL(kWrite, ssize_t, write, (int fd, const void* data, size_t size),
              (fd, data, size))
PAUSE_FD_CALL(kPwrite, ssize_t, pwrite,
              (int fd, const void* data, size_t size, off_t at),
              (fd, data, size, at))
PAUSE_FD_CALL(kPwrite, ssize_t, pwrite64,
              (int fd, const void* data, size_t size, off_t at),
              (fd, data, size, at))
PAUSE_FD_CALL(kFsync, int, fsync, (int fd), (fd))
PAUSE_FD_CALL(kFdatasync, int, fdatasync, (int fd), (fd))
PAUSE_FD_CALL(kSyncfs, int, syncfs, (int fd), (fd))
PAUSE_FD_CALL(kFtruncate, int, ftruncate, (int fd, off_t size), (fd, size))
PAUSE_FD_CALL(kCopyFileRange, ssize_t, copy_file_range,
              (int fd, off_t* from_at, int out, off_t* out_at, size_t size,
               unsigned flags),
              (fd, from_at, out, out_at, size, flags))
