#include "text_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

LineReader::LineReader(FILE* file)
    : fd_(stream_descriptor(file)), buffer_(new char[kBlockSize]) {}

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
  size_t n = 0;
  int err = read_file(fd_, buffer_.get() + end_, capacity_ - end_, &n);
  if (err != 0) error_ = err;
  if (err != 0 || n == 0) return false;
  end_ += n;
  return true;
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
  FileInfo info;
  if (int err = file_info(fd, &info); err != 0) return err;
  if (info.type == FileType::kDirectory) return EISDIR;
  return info.type == FileType::kRegular ? 0 : kNotRegularFile;
}

}  // namespace

int open_regular_file(const char* path, unsigned flags, int* fd) {
  // Opening a FIFO would otherwise wait for a writer.
  int file;
  if (int err = open_file(path, flags | kOpenNoWait, 0, &file); err != 0) {
    return err;
  }
  if (int err = check_regular(file); err != 0) {
    close_file(file);
    return err;
  }
  *fd = file;
  return 0;
}

int read_regular_file(const char* path, FILE** file) {
  int fd;
  int err = open_regular_file(path, kOpenRead, &fd);
  if (err == 0 && (err = open_stream(fd, "rb", file)) != 0) close_file(fd);
  return err;
}

namespace {

// The directory that holds |path|.
std::string directory_of(const char* path) {
  std::string_view name(path);
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(name.substr(0, slash == 0 ? 1 : slash));
}

// Appends |text| to the open file, over a byte 26 that ends it. On failure
// the file is put back as it was: a half-written record would shift every
// record after it.
int append_over_mark(int fd, std::string_view text) {
  FileInfo info;
  if (int err = file_info(fd, &info); err != 0) return err;
  int64_t size = info.size;
  char last = 0;
  if (size > 0) {
    size_t got = 0;
    int err = read_file_at(fd, &last, 1, size - 1, &got);
    if (err != 0 || got != 1) return err != 0 ? err : EIO;
  }
  bool mark = last == kEndOfFileMark;
  int64_t start = mark ? size - 1 : size;
  int err = write_all_at(fd, text, start);
  if (err == 0 && mark && text.empty()) err = truncate_file(fd, start);
  // On the disk before the caller reports the text stored.
  if (err == 0) err = sync_file(fd);
  if (err == 0) return 0;
  // Best effort: the write's or the flush's error is what gets reported.
  if (truncate_file(fd, size) == 0 && mark) {
    write_all_at(fd, std::string_view(&last, 1), start);
  }
  return err;
}

}  // namespace

int append_to_file(const char* path, std::string_view text) {
  // Not opened for appending: the mark is overwritten in place. Appenders
  // take the database lock, so nobody else writes meanwhile.
  int fd;
  int err = open_file(path, kOpenReadWrite, 0, &fd);
  bool created = err == ENOENT;
  if (created) err = open_file(path, kOpenReadWrite | kOpenCreate, 0666, &fd);
  if (err != 0) return err;
  err = append_over_mark(fd, text);
  if (int closing = close_file(fd); closing != 0 && err == 0) err = closing;
  // A new file's name must reach the disk too.
  if (err == 0 && created) err = sync_directory(directory_of(path).c_str());
  return err;
}
