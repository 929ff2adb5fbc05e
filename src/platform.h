// The program's one door to the operating system. Every call whose form
// differs between systems goes through here, and no other file of src/
// includes an operating-system header (unistd.h, fcntl.h, sys/*, termios.h,
// windows.h, io.h): only the C and C++ standard headers.
// platform_posix.cc implements it for Linux, the BSDs and macOS,
// platform_windows.cc for Windows; CMake builds the one that fits.
//
// Conventions, for every function here and every one added later:
// - Plain functions, no classes. A file is an int descriptor, opened in
//   binary mode (bytes in and out exactly; no CR LF translation) and not
//   inherited by programs the process starts.
// - A function that can fail returns 0 or an error number: an errno value
//   of <errno.h> (ENOENT, EACCES, EISDIR, EEXIST, ...), to which a system
//   with codes of its own maps them; system_error_text() gives its words.
//   Nothing here prints: the caller reports a failure, once, with the
//   file's name.
// - A call interrupted by a signal is retried inside; callers never see
//   EINTR, unless a function's contract says otherwise.
// - Paths are UTF-8, relative to the working directory or absolute.
// - A contract states what callers may rely on on every system; where a
//   system cannot do something, the function says what it does instead.
#ifndef VEXLOR_PLATFORM_H_
#define VEXLOR_PLATFORM_H_

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

// errno values that some systems' <errno.h> lacks (Windows has no EDQUOT);
// platform_*.cc maps the system's own codes to them.
#ifndef EDQUOT
#define EDQUOT 10069
#endif

// ---- Errors

// The system's words for the errno value |err| (strerror()). Never null.
const char* system_error_text(int err);

// ---- The terminal and console input

// The descriptor of standard input.
inline constexpr int kStandardInput = 0;

// True when |fd| is an interactive terminal or console.
bool is_terminal(int fd);

// The descriptor of the open stream |stream|.
int stream_descriptor(FILE* stream);

// Has SIGINT, SIGTERM, SIGHUP and SIGQUIT call |cleanup| first, before
// the terminal is restored and the signal ends the program with its usual
// status, with or without a terminal. |cleanup| must be async-signal-safe.
// Call once at start-up.
void set_signal_cleanup(void (*cleanup)());

// Returns true when |fd| is a terminal. Remembers its settings, turns its
// echo off for the whole run (the console echoes what it takes) and makes
// sure the settings are restored however the program ends (exit, SIGINT,
// SIGTERM, SIGHUP, SIGQUIT). Where the system has job control, Ctrl-Z
// suspends the program as usual: the settings as found while it is stopped,
// its own again when it goes on (see terminal_resumed()), and the keys
// typed before the Ctrl-Z, however fast, still there to be read. Ctrl-C
// that ends the program drops the keys typed ahead. Elsewhere, and
// where the program started with SIGTSTP ignored, Ctrl-Z is a key. Call
// once at start-up.
bool terminal_open(int fd);

// What Ctrl-C does in raw mode: end the program as SIGINT does, or arrive
// as the byte 3, so that the program can take it as a key.
enum class CtrlC { kInterrupts, kIsKey };

// Key-at-a-time input: no line buffering, no echo, Ctrl-D (and Ctrl-Z
// where it does not suspend) arrive as bytes, Enter as CR. No-op without a
// terminal.
void terminal_enter_raw(CtrlC ctrl_c);

// Back to the run's line mode. No-op without a terminal.
void terminal_leave_raw();

// The terminal's width in columns; 0 when it is not known.
int terminal_columns();

// The terminal's height in rows; 0 when it is not known.
int terminal_rows();

// True once after the terminal's window has changed its size. The change
// also ends a wait in read_console(), which then returns EINTR.
bool terminal_resized();

// True once after the program went on from a stop (Ctrl-Z, then fg): the
// screen holds what the shell wrote meanwhile. Going on also ends a wait
// in read_console(), which then returns EINTR. Never true on Windows.
bool terminal_resumed();

// Reads up to |size| bytes of console input from |fd| into |buffer| and
// sets |*got| to their number: 0 only at the end of input. Blocks until at
// least one byte (one key, in raw mode) is there, without polling. Unlike
// the other functions it returns EINTR when a signal ended the wait, so
// that the caller can act on it before it calls again.
int read_console(int fd, char* buffer, size_t size, size_t* got);

// Waits at most |milliseconds| for console input on the terminal |fd| and
// sets |*ready| when some has come (or its end), so that read_console()
// will not block. Returns EINTR, |*ready| false, as read_console() does.
// Sets |*ready| at once for input that is no terminal.
int console_input_within(int fd, int milliseconds, bool* ready);

// ---- Files

// How open_file() opens a file: a combination of these.
enum OpenFlags : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenReadWrite = kOpenRead | kOpenWrite,
  kOpenCreate = 1u << 2,     // create it when missing
  kOpenExclusive = 1u << 3,  // with kOpenCreate: EEXIST when |path| exists,
                             // also as a symlink, which is never followed
  kOpenTruncate = 1u << 4,   // empty it
  kOpenNoFollow = 1u << 5,   // fail when |path| is a symlink
  // The open never waits for the other end of a FIFO; the open file then
  // blocks as usual. For checking what kind of file |path| is first.
  kOpenNoWait = 1u << 6,
};

// Opens |path| with |flags| and sets |*fd|. A file it creates gets the
// permission bits |mode| less the umask (where the system has them).
int open_file(const char* path, unsigned flags, int mode, int* fd);

// Closes |fd|. Returns the failure of a delayed write, if any.
int close_file(int fd);

// Makes a stdio stream of |fd| with |mode| ("rb", "wb") and sets |*stream|;
// closing the stream closes |fd|. On failure |fd| stays open.
int open_stream(int fd, const char* mode, FILE** stream);

// Reads up to |size| bytes from the current offset of |fd| and sets |*got|
// to their number: 0 only at the end of the file.
int read_file(int fd, char* buffer, size_t size, size_t* got);

// Reads up to |size| bytes at |offset| of |fd| and sets |*got| to their
// number: 0 only at the end of the file. The file offset does not move.
int read_file_at(int fd, char* buffer, size_t size, int64_t offset,
                 size_t* got);

// Writes all of |text| to |fd|, retrying short writes.
int write_all(int fd, std::string_view text);

// Writes all of |text| at |offset| of |fd|, retrying short writes. The
// file offset does not move.
int write_all_at(int fd, std::string_view text, int64_t offset);

// Moves the offset of |fd| back to the start of the file.
int rewind_file(int fd);

// Cuts the file |fd| to |size| bytes, or extends it with zeros.
int truncate_file(int fd, int64_t size);

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  int64_t size = 0;
  int mode = 0666;  // the permission bits; 0666 where there are none
};

// Describes the open file |fd|. On failure |*info| stays as it was.
int file_info(int fd, FileInfo* info);

// Describes |path| itself: a symlink is not followed. ENOENT when missing.
// On failure |*info| stays as it was.
int path_info(const char* path, FileInfo* info);

// Sets the permission bits of |fd| to |mode|, also those the umask
// cleared. Succeeds doing nothing where files have no such bits.
int set_file_mode(int fd, int mode);

// Copies everything from the offset of |in| to its end to the offset of
// |out|, in the kernel where the system can (copy_file_range) and through
// a buffer where it cannot. Built on the calls here alone: platform.cc.
int copy_file_data(int in, int out);

// Copies as copy_file_data() does, in the kernel, setting |*done|. Leaves
// |*done| false where this system, kernel or file system cannot: the
// offsets then say where a copy through a buffer takes over.
int copy_in_kernel(int in, int out, bool* done);

// Flushes the data of |fd| to the disk itself, past the drive's cache
// where the system can (F_FULLFSYNC).
int sync_file(int fd);

// Makes the names in the directory |path| (creations, renames, removals)
// durable. Succeeds doing nothing where renames are durable at once.
int sync_directory(const char* path);

// Flushes the data and the names of every file on the file system that
// holds |path| to the disk at once (syncfs), for many files written
// together: one flush costs far less than one for each. ENOTSUP where the
// system cannot; the caller then flushes each file with sync_file().
int sync_file_system(const char* path);

// Puts |from| in the place of |to| in one step, replacing |to| when it
// exists: a reader, or a crash, finds the old |to| or the new one, never
// neither. A reader that holds |to| open (opened by open_file()) goes on
// reading the old file; on Windows before 10 (1709), or on a file system
// without POSIX renames, |to| cannot be replaced then and this fails with
// EACCES. A symlink |to| is replaced, not followed.
int rename_file(const char* from, const char* to);

// Swaps the files named |a| and |b| in one step: each name then names the
// other's file. ENOTSUP or EINVAL where the system or the file system
// cannot; the caller then does without.
int exchange_files(const char* a, const char* b);

// Gives the file |from| a second name, |to| (a hard link): both then name
// one file, its bytes and its permissions, until either name is renamed
// over or removed. EEXIST when |to| exists. Where the system or the file
// system has no hard links for it, EPERM, ENOTSUP, EMLINK (the file has
// as many as it may), EXDEV or ENOSYS, and nothing is created: the caller
// then copies instead.
int link_file(const char* from, const char* to);

// Gives the closed file |from| the name |to| in one step, unless |to|
// exists: then EEXIST, and nothing changes. A reader that finds |to| finds
// the whole file. ENOTSUP where the file system can do it only by
// replacing, which this never does.
int rename_new(const char* from, const char* to);

// Sets |*names| to the names of the entries of the directory |path|, in
// no order, without "." and "..".
int list_directory(const char* path, std::vector<std::string>* names);

// Sets |*real| to the absolute path of the file |path| names, through every
// symlink on the way. ENOENT when it leads nowhere.
int real_path(const char* path, std::string* real);

// Removes the file |path|. Async-signal-safe: signal handlers may call it.
int remove_file(const char* path);

// ---- The database lock

// Opens the lock that copies of the program working on the database in
// |directory| share and sets |*lock|. On POSIX systems the lock is the
// directory itself, so no file of its own stays behind.
int open_lock(const char* directory, int* lock);

// Takes |lock|, shared or |exclusive|. With |wait|, waits for a copy that
// holds it in the other way; without, fails with EWOULDBLOCK instead.
int take_lock(int lock, bool exclusive, bool wait);

// Releases |lock| and closes it.
void close_lock(int lock);

// ---- Processes and time

// Runs |task| on a thread of its own and gives its result when it is done.
// No signal is handled on that thread: the handlers run on the program's
// own, which they expect to interrupt. Where no thread can be started,
// runs |task| before returning.
std::future<int> start_in_background(const std::function<int()>& task);

// This process's id.
int process_id();

// What runs as the process |pid|, as far as the system tells: for telling
// whether a file named after a process ID is still that process's.
enum class ProcessKind {
  kGone,          // no such process
  kThisProgram,   // one whose executable has this process's file name
  kOtherProgram,  // one that runs something else: the ID was given again
  kUnknown,       // one the system will not say more of
};
ProcessKind process_kind(int pid);

// Sets |*path| to the absolute path of the program's own executable file,
// through every symlink on the way, with "/" between names on every system.
int executable_path(std::string* path);

// Sets |*local| to the local time of |now|. False when it cannot be known.
bool local_time(time_t now, struct tm* local);

#endif  // VEXLOR_PLATFORM_H_
