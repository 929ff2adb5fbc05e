// platform.h for Windows. Files are opened with CreateFileW and handed out
// as C runtime descriptors (_open_osfhandle), so that stdio streams can be
// made of them; all input and output goes through the handles themselves.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which they need.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files.h"
#include "platform.h"

// ---- Errors

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which older headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The errno value of a Windows error code.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case kErrorDiskQuotaExceeded:
      return EDQUOT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int last_error() { return errno_of(GetLastError()); }

}  // namespace

// The same words as on Linux, so that messages read alike everywhere; the C
// runtime's own differ ("Filename too long") or are missing.
const char* system_error_text(int err) {
  switch (err) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EEXIST:
      return "File exists";
    case ENOSPC:
      return "No space left on device";
    case EDQUOT:
      return "Disk quota exceeded";
    case ENAMETOOLONG:
      return "File name too long";
    case EINVAL:
      return "Invalid argument";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case EBADF:
      return "Bad file descriptor";
    case EXDEV:
      return "Invalid cross-device link";
    case ENOTEMPTY:
      return "Directory not empty";
    case EROFS:
      return "Read-only file system";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EPIPE:
      return "Broken pipe";
    case EINTR:
      return "Interrupted system call";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case ELOOP:
      return "Too many levels of symbolic links";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case EIO:
      return "Input/output error";
    default:
      return strerror(err);
  }
}

// ---- Names

namespace {

// The longest name a directory entry holds, in UTF-16 units.
constexpr size_t kMaxNameLength = 255;

// The UTF-16 of |text|; bytes that are no UTF-8 become U+FFFD, unless
// |strict|, which makes them fail the conversion (false).
bool utf16_of(const char* text, DWORD strict, std::wstring* wide) {
  int length = MultiByteToWideChar(CP_UTF8, strict, text, -1, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, strict, text, -1, wide->data(), length);
  wide->pop_back();  // the terminating NUL
  return true;
}

// |wide|, UTF-16 from Windows, as UTF-8.
std::string utf8_of(std::wstring_view wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      text.data(), size, nullptr, nullptr);
  return text;
}

// Whether a name of |path| is longer than a directory entry holds.
bool has_too_long_name(std::wstring_view path) {
  for (;;) {
    size_t end = path.find_first_of(L"\\/");
    if (path.substr(0, end).size() > kMaxNameLength) return true;
    if (end == std::wstring_view::npos) return false;
    path.remove_prefix(end + 1);
  }
}

// |path|, UTF-8, as the UTF-16 that Windows takes. Names longer than a
// directory entry holds are refused here, as on POSIX systems, because
// Windows itself reports them as missing files; bytes that are no UTF-8
// cannot name a file.
int to_wide(const char* path, std::wstring* wide) {
  if (!utf16_of(path, 0, wide)) return EINVAL;
  if (has_too_long_name(*wide)) return ENAMETOOLONG;
  return utf16_of(path, MB_ERR_INVALID_CHARS, wide) ? 0 : EILSEQ;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// ---- The terminal and console input

namespace {

// Handles are null until set: constant-initialized before anything runs.
HANDLE g_input = nullptr;  // the console of terminal_open()
DWORD g_saved_input_mode = 0;
DWORD g_run_input_mode = 0;  // for the run: echo off
UINT g_saved_input_code_page = 0;
HANDLE g_output = nullptr;  // a console on standard output
DWORD g_saved_output_mode = 0;
UINT g_saved_output_code_page = 0;
HANDLE g_screen = nullptr;  // the console's screen
bool g_resized = false;
// UTF-8 of keys read but not yet taken, and half of a surrogate pair.
std::string g_console_bytes;
wchar_t g_high_surrogate = 0;

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode);
}

// Puts every console setting back as found. Runs at exit and from the
// handler of Ctrl-C and of closing the window, on a thread of its own.
void restore_console() {
  if (g_input != nullptr) {
    SetConsoleMode(g_input, g_saved_input_mode);
    SetConsoleCP(g_saved_input_code_page);
  }
  if (g_output != nullptr) {
    SetConsoleMode(g_output, g_saved_output_mode);
    SetConsoleOutputCP(g_saved_output_code_page);
  }
}

void (*g_cleanup)() = nullptr;  // from set_signal_cleanup()

// Ctrl-C, Ctrl-Break, closing the window, logoff and shutdown: Windows'
// counterparts of the signals that end a POSIX program.
BOOL WINAPI on_console_event(DWORD event) {
  if (g_cleanup != nullptr) g_cleanup();
  restore_console();
  (void)event;
  return FALSE;  // the default handler ends the program
}

// Restores the console however the program ends. Once is enough.
void restore_console_at_end() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  atexit(restore_console);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Binary standard streams: the program writes its own CR LF and reads
// bytes as they come. A console on standard output takes UTF-8 and the
// escape sequences that clear the screen.
void set_up_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) _setmode(fd, _O_BINARY);
  }
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(output)) return;
  GetConsoleMode(output, &g_saved_output_mode);
  g_saved_output_code_page = GetConsoleOutputCP();
  g_output = output;
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleMode(output, g_saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                             ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  restore_console_at_end();
}

// Before main(): nothing may be read or written in text mode.
const bool g_streams_set_up = (set_up_standard_streams(), true);

// Converts the UTF-16 |units| typed at the console to UTF-8 in
// g_console_bytes; a surrogate pair split between reads is kept whole.
void take_console_units(const wchar_t* units, size_t count) {
  std::wstring text;
  if (g_high_surrogate != 0) text += g_high_surrogate;
  text.append(units, count);
  g_high_surrogate = 0;
  if (!text.empty() && IS_HIGH_SURROGATE(text.back())) {
    g_high_surrogate = text.back();
    text.pop_back();
  }
  if (text.empty()) return;
  g_console_bytes += utf8_of(text);
}

// Whether |record| brings a character that ReadConsoleW delivers: a key
// pressed, or Alt let go after a character typed by its code.
bool brings_character(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  return key.uChar.UnicodeChar != 0 &&
         (key.bKeyDown || key.wVirtualKeyCode == VK_MENU);
}

// Waits for console input, without polling, and takes what comes: typed
// characters into g_console_bytes, a new window size into g_resized, which
// ends the wait with EINTR, as SIGWINCH ends a read on POSIX. Other events
// (key releases, Shift alone, focus, mouse) are dropped.
int read_console_keys() {
  for (;;) {
    if (WaitForSingleObject(g_input, INFINITE) == WAIT_FAILED) {
      return last_error();
    }
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(g_input, &record, 1, &count)) return last_error();
    if (count == 0) continue;
    if (brings_character(record)) break;
    if (!ReadConsoleInputW(g_input, &record, 1, &count)) return last_error();
    if (count == 1 && record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      g_resized = true;
      return EINTR;
    }
  }
  wchar_t units[1024];
  DWORD count = 0;
  if (!ReadConsoleW(g_input, units, 1024, &count, nullptr)) {
    return last_error();
  }
  // Ctrl-C ends the read with nothing; its handler is ending the program.
  if (count == 0) return EINTR;
  take_console_units(units, count);
  return 0;
}

}  // namespace

void set_signal_cleanup(void (*cleanup)()) {
  g_cleanup = cleanup;
  restore_console_at_end();
}

bool is_terminal(int fd) { return is_console(handle_of(fd)); }

int stream_descriptor(FILE* stream) { return _fileno(stream); }

bool terminal_open(int fd) {
  HANDLE input = handle_of(fd);
  if (!GetConsoleMode(input, &g_saved_input_mode)) return false;
  g_saved_input_code_page = GetConsoleCP();
  g_input = input;
  restore_console_at_end();
  SetConsoleCP(CP_UTF8);
  // Keys typed while a command runs are echoed once, by the line editing
  // of the prompt that reads them.
  g_run_input_mode = g_saved_input_mode & ~ENABLE_ECHO_INPUT;
  SetConsoleMode(g_input, g_run_input_mode);
  // The window's width, also when standard output goes elsewhere.
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen != INVALID_HANDLE_VALUE) g_screen = screen;
  return true;
}

void terminal_enter_raw(CtrlC ctrl_c) {
  if (g_input == nullptr) return;
  // Key by key, Ctrl-C a signal unless it is to be a key, window sizes
  // reported, and keys such as the arrows as the same escape sequences a
  // POSIX terminal sends, where the console can.
  DWORD raw =
      (g_run_input_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                            ENABLE_MOUSE_INPUT | ENABLE_PROCESSED_INPUT)) |
      ENABLE_WINDOW_INPUT;
  if (ctrl_c == CtrlC::kInterrupts) raw |= ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(g_input, raw | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    SetConsoleMode(g_input, raw);
  }
}

void terminal_leave_raw() {
  if (g_input != nullptr) SetConsoleMode(g_input, g_run_input_mode);
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen == nullptr || !GetConsoleScreenBufferInfo(g_screen, &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int terminal_rows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen == nullptr || !GetConsoleScreenBufferInfo(g_screen, &info)) {
    return 0;
  }
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

bool terminal_resized() {
  bool resized = g_resized;
  g_resized = false;
  return resized;
}

// Windows has no job control: Ctrl-Z is a key.
bool terminal_resumed() { return false; }

int read_console(int fd, char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (g_input == nullptr || handle_of(fd) != g_input) {
    return read_file(fd, buffer, size, got);
  }
  if (g_console_bytes.empty()) {
    if (int err = read_console_keys(); err != 0) return err;
  }
  size_t n = g_console_bytes.copy(buffer, size);
  g_console_bytes.erase(0, n);
  *got = n;
  return 0;
}

int console_input_within(int fd, int milliseconds, bool* ready) {
  *ready = true;
  if (g_input == nullptr || handle_of(fd) != g_input ||
      !g_console_bytes.empty()) {
    return 0;
  }
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    DWORD waited = WaitForSingleObject(g_input, left);
    if (waited == WAIT_FAILED) return last_error();
    if (waited == WAIT_TIMEOUT) {
      *ready = false;
      return 0;
    }
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(g_input, &record, 1, &count)) return last_error();
    if (count == 0) continue;
    if (brings_character(record)) return 0;
    // Key releases and the like would not end a read: dropped, as
    // read_console_keys() drops them.
    if (!ReadConsoleInputW(g_input, &record, 1, &count)) return last_error();
    if (count == 1 && record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      g_resized = true;
      *ready = false;
      return EINTR;
    }
  }
}

// ---- Files

namespace {

DWORD creation_of(unsigned flags) {
  if (flags & kOpenCreate) {
    if (flags & kOpenExclusive) return CREATE_NEW;
    return (flags & kOpenTruncate) ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
  return (flags & kOpenTruncate) ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// Whether |path| is a link to another name: a symlink or a junction.
bool is_link(const std::wstring& path) {
  if (path.find_first_of(L"*?") != std::wstring::npos) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsReparseTagNameSurrogate(data.dwReserved0);
}

// Why |path| could not be opened: a directory is said to be one, where
// Windows only denies access.
int open_error(const std::wstring& path) {
  int err = last_error();
  if (err != EACCES) return err;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return EISDIR;
  }
  return err;
}

// A C runtime descriptor owning |handle|, or -1 (the handle then closed).
int descriptor_of(HANDLE handle) {
  int mode = _O_BINARY | _O_NOINHERIT;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// Runs |io| with the file offset of |fd| kept where it was: Windows moves
// it also for reads and writes at an offset of their own.
template <typename Io>
int keeping_offset(int fd, Io io) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER zero = {}, offset;
  if (!SetFilePointerEx(handle, zero, &offset, FILE_CURRENT)) {
    return last_error();
  }
  int err = io(handle);
  SetFilePointerEx(handle, offset, nullptr, FILE_BEGIN);
  return err;
}

OVERLAPPED at_offset(int64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// One read of at most |size| bytes, at |overlapped|'s offset when given.
int read_once(HANDLE handle, char* buffer, size_t size, OVERLAPPED* overlapped,
              size_t* got) {
  DWORD n = 0;
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!ReadFile(handle, buffer, chunk, &n, overlapped)) {
    DWORD error = GetLastError();
    // The end of a pipe or of the file is the end of input, not a fault.
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
      return errno_of(error);
    }
  }
  *got = n;
  return 0;
}

// Writes all of |text|, from |offset| when it is not negative.
int write_handle(HANDLE handle, std::string_view text, int64_t offset) {
  while (!text.empty()) {
    DWORD chunk =
        text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
    OVERLAPPED overlapped = at_offset(offset);
    DWORD n = 0;
    if (!WriteFile(handle, text.data(), chunk, &n,
                   offset >= 0 ? &overlapped : nullptr)) {
      return last_error();
    }
    if (n == 0) return EIO;
    text.remove_prefix(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

FileType type_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                 : FileType::kRegular;
}

// Windows has no permission bits; a read-only file shows as one without
// write permission.
int mode_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

int64_t size_of(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace

int open_file(const char* path, unsigned flags, int mode, int* fd) {
  (void)mode;  // no permission bits; see mode_of()
  std::wstring wide;
  if (int err = to_wide(path, &wide); err != 0) return err;
  if ((flags & kOpenNoFollow) && is_link(wide)) return ELOOP;
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & kOpenWrite) access |= GENERIC_WRITE;
  // Shared as POSIX files are: others may read, write, rename and remove.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle =
      CreateFileW(wide.c_str(), access, share, nullptr, creation_of(flags),
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_error(wide);
  int file = descriptor_of(handle);
  if (file < 0) return EMFILE;
  *fd = file;
  return 0;
}

int close_file(int fd) { return _close(fd) == 0 ? 0 : errno; }

int open_stream(int fd, const char* mode, FILE** stream) {
  *stream = _fdopen(fd, mode);
  return *stream != nullptr ? 0 : errno;
}

int read_file(int fd, char* buffer, size_t size, size_t* got) {
  *got = 0;
  return read_once(handle_of(fd), buffer, size, nullptr, got);
}

int read_file_at(int fd, char* buffer, size_t size, int64_t offset,
                 size_t* got) {
  *got = 0;
  return keeping_offset(fd, [&](HANDLE handle) {
    OVERLAPPED overlapped = at_offset(offset);
    return read_once(handle, buffer, size, &overlapped, got);
  });
}

int write_all(int fd, std::string_view text) {
  return write_handle(handle_of(fd), text, -1);
}

int write_all_at(int fd, std::string_view text, int64_t offset) {
  return keeping_offset(
      fd, [&](HANDLE handle) { return write_handle(handle, text, offset); });
}

int rewind_file(int fd) {
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(handle_of(fd), zero, nullptr, FILE_BEGIN)
             ? 0
             : last_error();
}

int truncate_file(int fd, int64_t size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end,
                                    sizeof end)
             ? 0
             : last_error();
}

int file_info(int fd, FileInfo* info) {
  HANDLE handle = handle_of(fd);
  *info = FileInfo();
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;  // a pipe or device
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return last_error();
  // An open file is what a link leads to, never the link.
  info->type = type_of(data.dwFileAttributes);
  info->size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
  info->mode = mode_of(data.dwFileAttributes);
  return 0;
}

int path_info(const char* path, FileInfo* info) {
  std::wstring wide;
  if (int err = to_wide(path, &wide); err != 0) return err;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return last_error();
  }
  *info = FileInfo();
  info->type =
      is_link(wide) ? FileType::kSymlink : type_of(data.dwFileAttributes);
  info->size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
  info->mode = mode_of(data.dwFileAttributes);
  return 0;
}

int set_file_mode(int fd, int mode) {
  (void)fd;
  (void)mode;
  return 0;
}

int copy_in_kernel(int in, int out, bool* done) {
  (void)in;
  (void)out;
  *done = false;  // copy_file_data() takes the buffer
  return 0;
}

int sync_file(int fd) {
  return FlushFileBuffers(handle_of(fd)) ? 0 : last_error();
}

// rename_file() writes its change through to the disk itself.
int sync_directory(const char* path) {
  (void)path;
  return 0;
}

// Flushing a volume needs administrator rights: the caller flushes each
// file instead.
int sync_file_system(const char* path) {
  (void)path;
  return ENOTSUP;
}

namespace {

// FileRenameInfoEx and its flags, which headers for older Windows lack.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// The NT path of |path|, which a rename by handle needs: "\??\C:\dir\x"
// or "\??\UNC\server\share\x".
bool nt_path_of(const std::wstring& path, std::wstring* nt) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return false;
  full.resize(size);
  if (full.starts_with(L"\\\\?\\")) {
    *nt = L"\\??\\" + full.substr(4);
  } else if (full.starts_with(L"\\\\")) {
    *nt = L"\\??\\UNC\\" + full.substr(2);
  } else {
    *nt = L"\\??\\" + full;
  }
  return true;
}

// Renames |from| over |to| with POSIX semantics (Windows 10 1709 and
// later, on NTFS): |to| is replaced even while a reader holds it open,
// sharing delete as open_file() does, and that reader goes on reading the
// old file. Sets |*done| to false where the system or the file system
// cannot, and leaves both names alone then.
int rename_posix(const std::wstring& from, const std::wstring& to, bool* done) {
  *done = false;
  std::wstring target;
  if (!nt_path_of(to, &target)) return 0;
  HANDLE handle = CreateFileW(
      from.c_str(), DELETE | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;  // MoveFileExW says why
  size_t bytes_of_name = target.size() * sizeof(wchar_t);
  std::string buffer(sizeof(FILE_RENAME_INFO) + bytes_of_name, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags take the place of ReplaceIfExists in the Ex form.
  DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes_of_name);
  memcpy(info->FileName, target.data(), bytes_of_name);
  int err = 0;
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, info,
                                 static_cast<DWORD>(buffer.size()))) {
    *done = true;
    // As MOVEFILE_WRITE_THROUGH does: the change is on the disk.
    FlushFileBuffers(handle);
  } else {
    DWORD error = GetLastError();
    bool unsupported =
        error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
    if (!unsupported) {
      *done = true;
      err = errno_of(error);
    }
  }
  CloseHandle(handle);
  return err;
}

}  // namespace

// Where no POSIX rename is to be had, MoveFileExW cannot replace a file
// that a reader holds open: the rename then fails with EACCES, and the
// caller leaves everything as it was.
int rename_file(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (int err = to_wide(from, &wide_from); err != 0) return err;
  if (int err = to_wide(to, &wide_to); err != 0) return err;
  bool done;
  int err = rename_posix(wide_from, wide_to, &done);
  if (done) return err;
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : last_error();
}

// Windows has no such call; the caller does without.
int exchange_files(const char* a, const char* b) {
  (void)a;
  (void)b;
  return ENOTSUP;
}

int link_file(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (int err = to_wide(from, &wide_from); err != 0) return err;
  if (int err = to_wide(to, &wide_to); err != 0) return err;
  if (CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr)) return 0;
  // FAT and exFAT have no hard links, and NTFS allows 1024 per file.
  DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
    return ENOTSUP;
  }
  if (error == ERROR_TOO_MANY_LINKS) return EMLINK;
  return errno_of(error);
}

int rename_new(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (int err = to_wide(from, &wide_from); err != 0) return err;
  if (int err = to_wide(to, &wide_to); err != 0) return err;
  // Without MOVEFILE_REPLACE_EXISTING an existing |to| stays.
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : last_error();
}

int list_directory(const char* path, std::vector<std::string>* names) {
  std::wstring pattern;
  if (int err = to_wide((std::string(path) + "/*").c_str(), &pattern);
      err != 0) {
    return err;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return last_error();
  names->clear();
  do {
    std::wstring_view wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    names->push_back(utf8_of(wide));
  } while (FindNextFileW(find, &found));
  int err = GetLastError() == ERROR_NO_MORE_FILES ? 0 : last_error();
  FindClose(find);
  return err;
}

int real_path(const char* path, std::string* real) {
  std::wstring wide;
  if (int err = to_wide(path, &wide); err != 0) return err;
  // No access asked for: only the name is wanted, also of a directory.
  HANDLE handle = CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  wchar_t name[32768];
  DWORD length =
      GetFinalPathNameByHandleW(handle, name, 32768, FILE_NAME_NORMALIZED);
  int err = length == 0 || length >= 32768 ? last_error() : 0;
  CloseHandle(handle);
  if (err != 0) return err;
  std::wstring_view result(name, length);
  std::wstring text(result);
  // "\\?\C:\dir" is "C:\dir", and "\\?\UNC\server" is "\\server".
  if (result.starts_with(L"\\\\?\\UNC\\")) {
    text = L"\\" + std::wstring(result.substr(7));
  } else if (result.starts_with(L"\\\\?\\")) {
    text = result.substr(4);
  }
  // Forward slashes, which Windows takes too: callers split at them.
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  *real = utf8_of(text);
  return 0;
}

int remove_file(const char* path) {
  std::wstring wide;
  if (int err = to_wide(path, &wide); err != 0) return err;
  return DeleteFileW(wide.c_str()) ? 0 : last_error();
}

// ---- The database lock

// A directory cannot be locked on Windows, so the lock is a file of its
// own beside the database, hidden, and left in place: removing it would
// let a copy that waits for it lock a file that is gone.

int open_lock(const char* directory, int* lock) {
  std::string path = std::string(directory) + "/" + kLockFile;
  std::wstring name;
  if (int err = to_wide(path.c_str(), &name); err != 0) return err;
  HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  int fd = descriptor_of(handle);
  if (fd < 0) return EMFILE;
  *lock = fd;
  return 0;
}

int take_lock(int lock, bool exclusive, bool wait) {
  DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  OVERLAPPED overlapped = {};
  // One byte, the same for every copy; it need not exist in the file.
  return LockFileEx(handle_of(lock), flags, 0, 1, 0, &overlapped)
             ? 0
             : last_error();
}

void close_lock(int lock) { _close(lock); }

// ---- Processes and time

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

namespace {

// The file name of the executable of |process|, or empty.
std::wstring executable_name(HANDLE process) {
  std::wstring name(32768, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  if (!QueryFullProcessImageNameW(process, 0, name.data(), &size)) return L"";
  name.resize(size);
  return name.substr(name.find_last_of(L"\\/") + 1);
}

}  // namespace

ProcessKind process_kind(int pid) {
  if (pid <= 0) return ProcessKind::kGone;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(pid));
  if (process == nullptr) {
    return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessKind::kGone
                                                     : ProcessKind::kUnknown;
  }
  DWORD code = 0;
  bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  std::wstring theirs = ended ? L"" : executable_name(process);
  CloseHandle(process);
  if (ended) return ProcessKind::kGone;
  std::wstring ours = executable_name(GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return ProcessKind::kUnknown;
  // File names on Windows match in any letter case.
  return CompareStringOrdinal(theirs.c_str(), -1, ours.c_str(), -1, TRUE) ==
                 CSTR_EQUAL
             ? ProcessKind::kThisProgram
             : ProcessKind::kOtherProgram;
}

// Windows has no signals to keep off the thread: Ctrl-C's handler runs
// on a thread of its own anyway.
std::future<int> start_in_background(const std::function<int()>& task) {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    std::promise<int> done;
    done.set_value(task());
    return done.get_future();
  }
}

int executable_path(std::string* path) {
  std::wstring name(32768, L'\0');
  DWORD length =
      GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return last_error();
  name.resize(length);
  // real_path() gives the final name, with forward slashes.
  return real_path(utf8_of(name).c_str(), path);
}

bool local_time(time_t now, struct tm* local) {
  return localtime_s(local, &now) == 0;
}
