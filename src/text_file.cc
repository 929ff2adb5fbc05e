#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kEndOfFileMark = 26;

}  // namespace

LineReader::~LineReader() { free(buffer_); }

bool LineReader::read_line(std::string* line) {
  errno = 0;
  ssize_t n = getline(&buffer_, &capacity_, file_);
  if (n <= 0) {
    if (ferror(file_)) error_ = errno ? errno : EIO;
    return false;
  }
  size_t length = static_cast<size_t>(n);
  if (buffer_[length - 1] == '\n') {
    --length;
    if (length > 0 && buffer_[length - 1] == '\r') --length;
  } else if (buffer_[length - 1] == kEndOfFileMark) {
    // Only the file's very last byte is a mark; getline returns a last
    // line without '\n' only at the end of the file.
    --length;
    if (length == 0) return false;
  }
  line->assign(buffer_, length);
  return true;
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
