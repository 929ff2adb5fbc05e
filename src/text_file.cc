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

namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

LineReader::LineReader(FILE* file)
    : fd_(fileno(file)), buffer_(new char[kBufferSize]) {}

bool LineReader::fill() {
  for (;;) {
    ssize_t n = read(fd_, buffer_.get(), kBufferSize);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    return false;
  }
}

bool LineReader::read_line(std::string* line) {
  line->clear();
  for (;;) {
    if (begin_ == end_ && !fill()) break;
    const char* start = buffer_.get() + begin_;
    size_t available = end_ - begin_;
    const char* newline =
        static_cast<const char*>(memchr(start, '\n', available));
    if (newline == nullptr) {
      line->append(start, available);
      begin_ = end_;
      continue;
    }
    line->append(start, static_cast<size_t>(newline - start));
    begin_ += static_cast<size_t>(newline - start) + 1;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
  // The end of the file: a last line without line end, whose last byte may
  // be the end-of-file mark.
  if (!line->empty() && line->back() == kEndOfFileMark) line->pop_back();
  return !line->empty();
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
