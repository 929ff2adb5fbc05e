// Text files as the program stores them: CR LF lines and a Ctrl-Z end mark.

#include "text_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

LineReader::LineReader(FILE* file)
    : fd_(stream_descriptor(file)), buffer_(new char[kBlockSize]) {}

LineReader::LineReader(FILE* file, int64_t size) : LineReader(file) {
  size_ = size;
}

LineReader::LineReader(FILE* file, int64_t begin, int64_t end)
    : LineReader(file, end) {
  offset_ = begin;
}

bool LineReader::fill() {
  size_t unread = end_ - begin_;
  if (begin_ > 0) {
    memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  if (end_ == kBlockSize) return false;
  size_t room = kBlockSize - end_;
  if (size_ >= 0) {
    if (offset_ >= size_) return false;
    room = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(room), size_ - offset_));
  }
  size_t n = 0;
  int err = read_file_at(fd_, buffer_.get() + end_, room, offset_, &n);
  if (err != 0) error_ = err;
  if (err != 0 || n == 0) return false;
  end_ += n;
  offset_ += static_cast<int64_t>(n);
  return true;
}

bool LineReader::last_line(std::string_view* line) {
  std::string_view rest(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_;
  if (leaves_out_mark() && !rest.empty() && rest.back() == kEndOfFileMark) {
    rest.remove_suffix(1);
    ended_with_mark_ = true;
  }
  *line = rest;
  line_unended_ = !rest.empty();
  return line_unended_;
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
  if (error_ != 0) return false;
  if (end_ - begin_ == kBlockSize) return read_long_line(line);
  return last_line(line);  // the end of the file
}

bool LineReader::read_long_line(std::string_view* line) {
  // The buffer is full of the line's start. Find its end block by block,
  // then read it once, straight into a string of its size: growing a
  // string as the line comes would hold up to three times the line.
  int64_t start = offset_ - static_cast<int64_t>(kBlockSize);
  size_t length = kBlockSize;
  bool ended = false;
  begin_ = end_ = 0;
  while (!ended && fill()) {
    const void* newline = memchr(buffer_.get(), '\n', end_);
    ended = newline != nullptr;
    size_t part = ended ? static_cast<size_t>(
                              static_cast<const char*>(newline) - buffer_.get())
                        : end_;
    length += part;
    begin_ = ended ? part + 1 : end_;
  }
  if (error_ != 0) return false;
  std::string().swap(long_line_);  // no old line held meanwhile
  long_line_.resize(length);
  for (size_t done = 0; done < length;) {
    size_t got = 0;
    int err = read_file_at(fd_, long_line_.data() + done, length - done,
                           start + static_cast<int64_t>(done), &got);
    if (err == 0 && got == 0) err = EIO;  // the file was cut meanwhile
    if (err != 0) {
      error_ = err;
      return false;
    }
    done += got;
  }
  std::string_view text = long_line_;
  char last = text.back();
  ended_with_mark_ = !ended && leaves_out_mark() && last == kEndOfFileMark;
  if (ended ? last == '\r' : ended_with_mark_) text.remove_suffix(1);
  line_unended_ = !ended;
  *line = text;
  return true;
}

bool LineReader::read_line(std::string* line) {
  std::string_view view;
  bool found = next_line(&view);
  if (found && view.data() == long_line_.data()) {
    long_line_.resize(view.size());
    line->swap(long_line_);
    std::string().swap(long_line_);
  } else {
    assign_line(line, view);
  }
  return found;
}

void assign_line(std::string* line, std::string_view text) {
  if (line->capacity() > LineReader::kBlockSize &&
      line->capacity() / 2 > text.size()) {
    // Swapped, not assigned: assigning a short string keeps the room.
    std::string(text).swap(*line);
    return;
  }
  // clear() and append() rather than assign(), which also has to handle
  // |text| lying inside |line| and costs twice as much.
  line->clear();
  line->append(text);
}

namespace {

// Line feeds are found a block of bytes at a time: the lines are a dozen
// bytes, too short for a call of memchr each to pay. line_feeds(p) marks
// each line feed among the kScanBytes bytes at |p| by a bit of its own,
// the lowest for p[0], kBitsPerByte bits apart.
#if defined(__SSE2__)

constexpr size_t kScanBytes = 16;
constexpr int kBitsPerByte = 1;

uint64_t line_feeds(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
  return static_cast<uint32_t>(_mm_movemask_epi8(feeds));
}

#else

constexpr size_t kScanBytes = 8;
constexpr int kBitsPerByte = 8;

uint64_t line_feeds(const char* p) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  constexpr uint64_t kLow7 = kEveryByte * 0x7F;
  uint64_t word;
  memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  uint64_t x = word ^ (kEveryByte * '\n');
  // A byte of x is zero exactly when adding 0x7F to its low seven bits
  // leaves its top bit clear, and its own top bit is clear too.
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

#endif

// The line feeds among the |size| bytes at |p|.
size_t count_line_feeds(const char* p, size_t size) {
  size_t count = 0;
#if defined(__SSE2__)
  // Counted in each byte of a register, summed before one could overflow.
  const __m128i feed = _mm_set1_epi8('\n');
  while (size >= 16) {
    __m128i counts = _mm_setzero_si128();
    size_t blocks = std::min<size_t>(size / 16, 255);
    for (size_t i = 0; i < blocks; ++i, p += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, feed));
    }
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
    size -= blocks * 16;
  }
#endif
  return count + static_cast<size_t>(std::count(p, p + size, '\n'));
}

// Finds up to |wanted| line ends in the |size| bytes at |start|; returns
// how many it found and sets |*ended| past the last of them, 0 for none.
size_t find_line_ends(const char* start, size_t size, size_t wanted,
                      size_t* ended) {
  size_t found = 0;
  size_t last_block = 0;  // and its line feeds: the last block that had any
  uint64_t last_feeds = 0;
  size_t scanned = 0;
  for (; scanned + kScanBytes <= size; scanned += kScanBytes) {
    uint64_t feeds = line_feeds(start + scanned);
    if (feeds == 0) continue;
    last_block = scanned;
    last_feeds = feeds;
    for (; feeds != 0; feeds &= feeds - 1) {
      if (++found < wanted) continue;
      *ended = scanned +
               static_cast<size_t>(std::countr_zero(feeds) / kBitsPerByte) + 1;
      return found;
    }
  }
  *ended = last_feeds == 0
               ? 0
               : last_block +
                     static_cast<size_t>((std::bit_width(last_feeds) - 1) /
                                         kBitsPerByte) +
                     1;
  for (; scanned < size; ++scanned) {
    if (start[scanned] != '\n') continue;
    *ended = scanned + 1;
    if (++found == wanted) return found;
  }
  return found;
}

// The line that the end of the buffer leaves open, while lines are
// skipped: how many bytes it has had, and the last of them.
struct OpenLine {
  size_t size = 0;
  char last = 0;

  // Takes the buffer's |unread| bytes at |start|, of which those from
  // |ended| on follow the last line end.
  void take(const char* start, size_t unread, size_t ended) {
    if (ended > 0) size = 0;
    size += unread - ended;
    if (unread > ended) last = start[unread - 1];
  }

  // Whether it counts as a line at the end of the file: an end-of-file
  // mark alone does not, where the reader leaves the mark out.
  bool is_line(bool leaves_out_mark) const {
    return size > 1 ||
           (size == 1 && (!leaves_out_mark || last != kEndOfFileMark));
  }
};

}  // namespace

namespace {

// Finds up to |count| lines in the |size| bytes at |start|, each ended by a
// line feed, pointing lines[i] at line i when bit i of |wanted| is set.
// Returns how many it found, and sets |*end| past the last one's line end.
size_t find_lines(const char* start, size_t size, std::string_view* lines,
                  size_t count, uint32_t wanted, size_t* end) {
  size_t found = 0;
  size_t from = 0;
  size_t scanned = 0;  // the line feeds before it are taken or in |feeds|
  uint64_t feeds = 0;
  while (found < count) {
    size_t feed;
    if (feeds != 0) {
      feed = scanned - kScanBytes +
             static_cast<size_t>(std::countr_zero(feeds) / kBitsPerByte);
      feeds &= feeds - 1;
    } else if (scanned + kScanBytes <= size) {
      feeds = line_feeds(start + scanned);
      scanned += kScanBytes;
      continue;
    } else {
      const void* newline = memchr(start + scanned, '\n', size - scanned);
      if (newline == nullptr) break;
      feed = static_cast<size_t>(static_cast<const char*>(newline) - start);
      scanned = feed + 1;
    }
    if (wanted & (1u << found)) {
      size_t length = feed - from;
      if (length > 0 && start[feed - 1] == '\r') --length;
      lines[found] = std::string_view(start + from, length);
    }
    ++found;
    from = feed + 1;
  }
  *end = from;
  return found;
}

}  // namespace

LineReader::Lines LineReader::next_lines(std::string_view* lines, size_t count,
                                         uint32_t wanted,
                                         std::string_view* stored) {
  size_t end;
  size_t found;
  // Found again from the start after a read, which moves the bytes; a read
  // happens once a buffer.
  while ((found = find_lines(buffer_.get() + begin_, end_ - begin_, lines,
                             count, wanted, &end)) < count) {
    if (end_ - begin_ == kBlockSize) return Lines::kTooLong;
    if (!fill()) {
      // fill() may have moved the bytes before it met the end of the file:
      // the lines are found again where they lie now.
      found = find_lines(buffer_.get() + begin_, end_ - begin_, lines, count,
                         wanted, &end);
      break;
    }
  }
  if (found < count && error_ != 0) return Lines::kEnd;
  if (stored != nullptr) {
    // At the end of the file, the lines take the rest of it.
    size_t size = found < count ? end_ - begin_ : end;
    *stored = std::string_view(buffer_.get() + begin_, size);
  }
  begin_ += end;
  return found < count ? last_lines(lines, found, count, wanted) : Lines::kRead;
}

LineReader::Lines LineReader::last_lines(std::string_view* lines, size_t found,
                                         size_t count, uint32_t wanted) {
  std::string_view last;
  if (last_line(&last)) {
    if (wanted & (1u << found)) lines[found] = last;
    ++found;
  }
  if (found == 0) return Lines::kEnd;
  for (; found < count; ++found) {
    if (wanted & (1u << found)) lines[found] = {};
  }
  return Lines::kRead;
}

size_t LineReader::skip_lines(size_t count) {
  size_t skipped = 0;
  OpenLine open;
  while (skipped < count) {
    const char* start = buffer_.get() + begin_;
    size_t unread = end_ - begin_;
    size_t ended;
    skipped += find_line_ends(start, unread, count - skipped, &ended);
    if (skipped == count) {
      begin_ += ended;
      break;
    }
    open.take(start, unread, ended);
    begin_ = end_;
    if (!fill()) {
      // The last line of the file has no line end.
      if (error_ == 0 && open.is_line(leaves_out_mark())) ++skipped;
      break;
    }
  }
  return skipped;
}

size_t LineReader::count_lines() {
  size_t lines = 0;
  OpenLine open;
  do {
    const char* start = buffer_.get() + begin_;
    size_t unread = end_ - begin_;
    lines += count_line_feeds(start, unread);
    size_t ended = unread;  // past the last line end
    while (ended > 0 && start[ended - 1] != '\n') --ended;
    open.take(start, unread, ended);
    begin_ = end_;
  } while (fill());
  if (error_ == 0 && open.is_line(leaves_out_mark())) ++lines;
  return lines;
}

size_t LineReader::count_line_ends() {
  size_t feeds = 0;
  do {
    feeds += count_line_feeds(buffer_.get() + begin_, end_ - begin_);
    begin_ = end_;
  } while (fill());
  return feeds;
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
  if (int err = open_file(path, flags | kOpenNoWait, 0666, &file); err != 0) {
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

std::string directory_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

int text_size(int fd, int64_t* size, bool* marked) {
  FileInfo info;
  if (int err = file_info(fd, &info); err != 0) return err;
  char last = 0;
  if (info.size > 0) {
    size_t got = 0;
    int err = read_file_at(fd, &last, 1, info.size - 1, &got);
    if (err == 0 && got != 1) err = EIO;  // cut meanwhile
    if (err != 0) return err;
  }
  bool mark = last == kEndOfFileMark;
  *size = mark ? info.size - 1 : info.size;
  if (marked != nullptr) *marked = mark;
  return 0;
}

int FileAppender::open(const char* path) {
  // Not opened for appending: the mark is overwritten in place. Appenders
  // take the database lock, so nobody else writes meanwhile.
  int err = open_regular_file(path, kOpenReadWrite, &fd_);
  created_ = err == ENOENT;
  if (created_) {
    err = open_regular_file(path, kOpenReadWrite | kOpenCreate, &fd_);
  }
  if (err != 0) {
    fd_ = -1;
    return err;
  }
  path_ = path;
  err = text_size(fd_, &end_, &mark_);
  if (err != 0) {
    close_file(fd_);
    fd_ = -1;
    return err;
  }
  size_ = mark_ ? end_ + 1 : end_;
  return 0;
}

int FileAppender::append(std::string_view text) {
  int err = write_all_at(fd_, text, end_);
  end_ += static_cast<int64_t>(text.size());
  // The mark goes, written over or cut off.
  if (err == 0 && end_ < size_) err = truncate_file(fd_, end_);
  // On the disk before the caller reports the text stored.
  if (err == 0) err = sync_file(fd_);
  return err;
}

int FileAppender::close() {
  int err = close_file(fd_);
  fd_ = -1;
  // A new file's name must reach the disk too.
  if (err == 0 && created_) err = sync_directory(directory_of(path_).c_str());
  return err;
}

void FileAppender::undo() {
  if (fd_ < 0) return;
  // Best effort: the failure that led here is what gets reported.
  if (truncate_file(fd_, size_) == 0 && mark_) {
    write_all_at(fd_, std::string_view(&kEndOfFileMark, 1), size_ - 1);
  }
  close_file(fd_);
  fd_ = -1;
}

int append_to_file(const char* path, std::string_view text) {
  FileAppender file;
  if (int err = file.open(path); err != 0) return err;
  if (int err = file.append(text); err != 0) {
    file.undo();
    return err;
  }
  return file.close();
}
