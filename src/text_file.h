// Text files as the program stores them: lines end in CR LF when written;
// CR LF or a bare LF ends a line when read, and a byte 26 (Ctrl-Z) that is
// the very last byte of a file is an end-of-file mark, not data.
#ifndef VEXLOR_TEXT_FILE_H_
#define VEXLOR_TEXT_FILE_H_

#include <stdint.h>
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
// platform.h, with kOpenCreate: mode 0666 less the umask) and sets |*fd|.
// A directory fails with EISDIR, any other file that is not a plain one
// with kNotRegularFile, at once: a FIFO never blocks the program, nor
// does a device such as /dev/zero. Every open of the database, the
// template, the settings and the nodelist goes through here. Returns 0 or
// the failure.
int open_regular_file(const char* path, unsigned flags, int* fd);

// Opens the plain file |path| as open_regular_file() does, for reading
// through the stream |*file|. Returns 0 or the failure.
int read_regular_file(const char* path, FILE** file);

// The directory that holds |path|: "." for a name without one.
std::string directory_of(std::string_view path);

// Reads the lines of an open plain file one at a time, through a buffer
// of its own; the file stays owned by the caller. It reads at offsets and
// never moves the file's own, so that readers may share a file, each on a
// thread of its own. The buffer never grows: a line longer than it is
// measured first and then read once into a string of its exact size, so
// that a huge field costs one copy of itself.
class LineReader {
 public:
  // The size of the buffer.
  static constexpr size_t kBlockSize = 1 << 16;

  // Reads |file| from its start.
  explicit LineReader(FILE* file);

  // Reads no more than the first |size| bytes of |file|, as if it ended
  // there: a reader of a file that others append to reads it as it was.
  // |size| is of the text, as text_size() measures it: its end mark is
  // already left out, so a byte 26 before it is data.
  LineReader(FILE* file, int64_t size);

  // Reads the bytes [begin, end) of |file| as if they were all of it, for
  // one of several readers of parts of a file; |end| as |size| above.
  LineReader(FILE* file, int64_t begin, int64_t end);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Points |line| at the next line, without its line end: valid until the
  // next call. A last line with no line end counts. Returns false at the
  // end of the file or on a read error (see error()).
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

  // The next line, into |line|: a line longer than the buffer is moved
  // there, not copied.
  bool read_line(std::string* line);

  // What next_lines() found.
  enum class Lines { kRead, kEnd, kTooLong };

  // Reads the next |count| lines, at most 32, all in the buffer, for a
  // caller that needs several lines at once without copying them: points
  // lines[i] at line i when bit i of |wanted| is set, valid until the next
  // call, and leaves the other elements alone. Lines missing at the end of
  // the file are empty. kEnd when no line is left (or a read failed),
  // kTooLong, reading nothing, when the lines do not fit in the buffer:
  // then read them one at a time.
  // With |stored|, points it at the bytes of the lines as they lie in the
  // file, line ends included.
  Lines next_lines(std::string_view* lines, size_t count, uint32_t wanted = ~0u,
                   std::string_view* stored = nullptr);

  // Skips the next |count| lines, which need not fit in the buffer, and
  // returns how many there were: fewer when the file ends (or a read
  // fails) before the last.
  size_t skip_lines(size_t count);

  // Reads the rest of the file and returns how many lines it holds.
  size_t count_lines();

  // Reads the rest of the file and returns how many line feeds it holds.
  size_t count_line_ends();

  // The errno of a failed read, or 0.
  int error() const { return error_; }

  // Whether the line read last is the last of the file and has no line
  // end, for a reader that counts the line ends.
  bool line_unended() const { return line_unended_; }

  // Whether the file ended in a byte 26, which the reader left out: known
  // once the reader has met the end of the file.
  bool ended_with_mark() const { return ended_with_mark_; }

 private:
  // next_line() when the buffer holds no line end.
  bool next_line_after_read(std::string_view* line);

  // Reads more of the file after the unread bytes, which move to the front
  // of the buffer first. False at its end, on a failed read, and when the
  // buffer is full of unread bytes.
  bool fill();

  // Reads the line that fills the buffer, and goes on to its end, into
  // long_line_.
  bool read_long_line(std::string_view* line);

  // The last line of the file, which has no line end, in [begin_, end_).
  bool last_line(std::string_view* line);

  // Whether a byte 26 ending the file is its end mark, to leave out: not
  // for a reader given a size, which has left the mark out already.
  bool leaves_out_mark() const { return size_ < 0; }

  // next_lines() at the end of the file, after |found| whole lines: the
  // last line, then empty ones.
  Lines last_lines(std::string_view* lines, size_t found, size_t count,
                   uint32_t wanted);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  size_t end_ = 0;
  int64_t offset_ = 0;  // of the file, at end_
  int64_t size_ = -1;   // read no further than this; -1: to the end
  std::string long_line_;
  int error_ = 0;
  bool line_unended_ = false;
  bool ended_with_mark_ = false;
};

// Sets |*line| to |text|, reusing the room it has, so that reading into
// the same string again allocates nothing, unless that room is far larger
// than |text|: a huge line read before is then given back.
void assign_line(std::string* line, std::string_view text);

// The byte that, as the very last byte of a text file, marks its end.
inline constexpr char kEndOfFileMark = 26;

// Sets |*size| to the bytes of text of the open file |fd|: all but a last
// byte 26, its end mark; |*marked| (when given) says whether it has one.
// Returns 0 or the failure.
int text_size(int fd, int64_t* size, bool* marked = nullptr);

// Appends text to a file, in as many parts as the caller likes, each on
// the disk before the next: what a crash leaves is the file with the parts
// appended so far. A byte 26 ending the file is written over.
class FileAppender {
 public:
  FileAppender() = default;
  ~FileAppender() { undo(); }
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // Opens the file |path| to append to it, creating it when missing.
  // Returns 0 or the failure.
  int open(const char* path);

  // Appends |text| and flushes it to the disk. Returns 0 or the failure,
  // after which the caller undoes the appends.
  int append(std::string_view text);

  // Closes the file, and flushes the name of a file open() created.
  // Returns 0 or the failure.
  int close();

  // Cuts the file back to its length before open(), its byte 26 restored,
  // and closes it; a closed file stays as it is.
  void undo();

 private:
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;  // the file's length before open()
  int64_t end_ = 0;   // where the next part goes
  bool mark_ = false;
  bool created_ = false;
};

// Appends |text| to the file |path|, creating it when missing. A byte 26
// ending the existing file is removed first. The append is all or nothing:
// on a failed write the file is cut back to its old length. The text is on
// the disk (fsync), and so is the name of a file created, when this
// returns 0; otherwise it returns the errno of the failure.
int append_to_file(const char* path, std::string_view text);

#endif  // VEXLOR_TEXT_FILE_H_
