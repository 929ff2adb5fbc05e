#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kEndOfFileMark = 26;

}  // namespace

LineReader::LineReader(FILE* file)
    : fd_(fileno(file)), buffer_(new char[kBlockSize]) {}

bool LineReader::fill() {
  size_t unread = end_ - begin_;
  if (begin_ > 0) {
    memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  if (capacity_ - unread < kBlockSize / 2) {
    // A line longer than the buffer: double it, keeping its start.
    std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
    memcpy(bigger.get(), buffer_.get(), unread);
    buffer_ = std::move(bigger);
    capacity_ *= 2;
  }
  for (;;) {
    ssize_t n = read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    return false;
  }
}

bool LineReader::next_line_after_read(std::string_view* line) {
  // Only the part of a line at the end of the buffer is moved, to the
  // front, when more is read; the search goes on where it stopped.
  for (;;) {
    size_t searched = end_ - begin_;
    if (!fill()) break;
    const char* start = buffer_.get() + begin_;
    const void* newline =
        memchr(start + searched, '\n', end_ - begin_ - searched);
    if (newline != nullptr) return next_line(line);
  }
  // The end of the file: a last line without line end, whose last byte may
  // be the end-of-file mark.
  std::string_view rest(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_;
  if (!rest.empty() && rest.back() == kEndOfFileMark) rest.remove_suffix(1);
  *line = rest;
  return !rest.empty();
}

bool LineReader::read_line(std::string* line) {
  std::string_view view;
  bool found = next_line(&view);
  line->assign(view);
  return found;
}

namespace {

// 0 when the open file |fd| is a plain file, else why not.
int check_regular(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
}

}  // namespace

int open_regular_file(const char* path, int flags, int* fd) {
  // O_NONBLOCK: opening a FIFO would wait for a writer.
  int file = open(path, flags | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return errno;
  int err = check_regular(file);
  if (err == 0 &&
      fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  }
  if (err != 0) {
    close(file);
    return err;
  }
  *fd = file;
  return 0;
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

namespace {

// Writes all of |text| at |offset| of |fd|. Returns 0 or errno.
int write_all_at(int fd, std::string_view text, off_t offset) {
  while (!text.empty()) {
    ssize_t n = pwrite(fd, text.data(), text.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

// Appends |text| to the open file, over a byte 26 that ends it. On failure
// the file is put back as it was: a half-written record would shift every
// record after it.
int append_over_mark(int fd, std::string_view text) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  off_t size = st.st_size;
  char last = 0;
  if (size > 0 && pread(fd, &last, 1, size - 1) != 1)
    return errno ? errno : EIO;
  bool mark = last == kEndOfFileMark;
  off_t start = mark ? size - 1 : size;
  int err = write_all_at(fd, text, start);
  if (err == 0) {
    if (mark && text.empty() && ftruncate(fd, start) != 0) err = errno;
    return err;
  }
  // Best effort: the write error is what gets reported.
  if (ftruncate(fd, size) == 0 && mark) {
    write_all_at(fd, std::string_view(&last, 1), start);
  }
  return err;
}

}  // namespace

int append_to_file(const char* path, std::string_view text) {
  // No O_APPEND: the mark is overwritten in place. Appenders take the
  // database lock, so nobody else writes meanwhile.
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = append_over_mark(fd, text);
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}
