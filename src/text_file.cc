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

// Removes a byte 26 that ends the open file. Returns the resulting size,
// or -1 with errno set.
off_t drop_end_of_file_mark(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  off_t size = st.st_size;
  if (size == 0) return size;
  char last;
  if (pread(fd, &last, 1, size - 1) != 1) return -1;
  if (last != kEndOfFileMark) return size;
  if (ftruncate(fd, size - 1) != 0) return -1;
  return size - 1;
}

}  // namespace

int append_to_file(const char* path, std::string_view text) {
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  off_t old_size = drop_end_of_file_mark(fd);
  if (old_size < 0) {
    err = errno;
  } else {
    err = write_all(fd, text);
    // A half-written record would shift every record after it.
    if (err != 0 && ftruncate(fd, old_size) != 0) {
      // Nothing more can be done; the write error is what gets reported.
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}
