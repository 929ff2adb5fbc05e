// Text files as the program stores them: lines end in CR LF when written;
// CR LF or a bare LF ends a line when read, and a byte 26 (Ctrl-Z) that is
// the very last byte of a file is an end-of-file mark, not data.
#ifndef VEXLOR_TEXT_FILE_H_
#define VEXLOR_TEXT_FILE_H_

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform.h"

// The line end written to every text file.
inline constexpr std::string_view kFileEol = "\r\n";

// Not an errno value: the file is a FIFO, a device or a socket where the
// program needs a plain file.
inline constexpr int kNotRegularFile = -1;

// Opens the plain file |path| with |flags| (kOpenRead or kOpenReadWrite of
// platform.h) and sets |*fd|. A directory fails with EISDIR, any other file
// that is not a plain one with kNotRegularFile, at once: a FIFO never
// blocks the program. Returns 0 or the failure.
int open_regular_file(const char* path, unsigned flags, int* fd);

// Opens the plain file |path| as open_regular_file() does, for reading
// through the stream |*file|. Returns 0 or the failure.
int read_regular_file(const char* path, FILE** file);

// Reads the lines of an open file one at a time, through a buffer of its
// own; the file stays owned by the caller, and nothing else may read it
// meanwhile.
class LineReader {
 public:
  // The size of one read. The buffer grows beyond it only for a line that
  // does not fit.
  static constexpr size_t kBlockSize = 1 << 16;

  explicit LineReader(FILE* file);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Points |line| at the next line, without its line end, inside the
  // reader's buffer: valid until the next call. A last line with no line
  // end counts. Returns false at the end of the file or on a read error
  // (see error()).
  bool next_line(std::string_view* line) {
    // Inline for the usual case, a whole line in the buffer: the database
    // is read a line at a time, and most lines are a dozen bytes.
    const char* start = buffer_.get() + begin_;
    const void* newline = memchr(start, '\n', end_ - begin_);
    if (newline == nullptr) return next_line_after_read(line);
    size_t length =
        static_cast<size_t>(static_cast<const char*>(newline) - start);
    begin_ += length + 1;
    if (length > 0 && start[length - 1] == '\r') --length;
    *line = std::string_view(start, length);
    return true;
  }

  // The next line, copied into |line|.
  bool read_line(std::string* line);

  // The errno of a failed read, or 0.
  int error() const { return error_; }

 private:
  // next_line() when the buffer holds no line end.
  bool next_line_after_read(std::string_view* line);

  // Reads more of the file after the unread bytes, which move to the front
  // of the buffer first. False at its end.
  bool fill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = kBlockSize;
  size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  size_t end_ = 0;
  int error_ = 0;
};

// The byte that, as the very last byte of a text file, marks its end.
inline constexpr char kEndOfFileMark = 26;

// Appends |text| to the file |path|, creating it when missing. A byte 26
// ending the existing file is removed first. The append is all or nothing:
// on a failed write the file is cut back to its old length. The text is on
// the disk (fsync), and so is the name of a file created, when this
// returns 0; otherwise it returns the errno of the failure.
int append_to_file(const char* path, std::string_view text);

#endif  // VEXLOR_TEXT_FILE_H_
