// Files written whole or not at all. The text goes to a temporary file
// beside the target, which a rename then puts in the target's place: a
// reader, a crash or a power cut finds the old file or the new one, never
// part of one. A symlink at the target's name is replaced, not followed.
#ifndef VEXLOR_OUTPUT_FILE_H_
#define VEXLOR_OUTPUT_FILE_H_

#include <stdio.h>

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform.h"

// Text on its way to a file, written in large blocks: pieces gather in a
// buffer that goes out when full, and a piece larger than the buffer goes
// out where it lies, so a huge field is never copied. Made without a
// file, it gathers the whole text, for a caller that wants a string.
class BlockWriter {
 public:
  static constexpr size_t kBlockSize = 1 << 16;

  BlockWriter() = default;
  explicit BlockWriter(int fd) : fd_(fd) {}
  explicit BlockWriter(FILE* stream) : stream_(stream) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void append(std::string_view text) {
    if (text.size() >= kBlockSize && has_file()) {
      flush();
      write_out(text);
      return;
    }
    buffer_.append(text);
    if (buffer_.size() >= kBlockSize) flush();
  }

  // The buffer, for formatting a short piece straight into it: the next
  // append() writes it out when it is full.
  std::string* buffer() { return &buffer_; }

  // |count| times |c|, in blocks.
  void append(size_t count, char c);

  // Writes what the buffer holds. Returns 0 or the errno of the first
  // failed write; after one, nothing more is written.
  int flush();

  // The text gathered by a writer without a file.
  const std::string& text() const { return buffer_; }

 private:
  bool has_file() const { return fd_ >= 0 || stream_ != nullptr; }
  // Writes |text| to the file, unless a write failed before.
  void write_out(std::string_view text);

  int fd_ = -1;
  FILE* stream_ = nullptr;
  std::string buffer_;
  int error_ = 0;
};

struct OutputFile {
  std::string target;
  std::string temp;  // the temporary name, beside the target
  int fd = -1;       // the temporary file, open for writing
  // A stream the caller made of |fd|, if any: closing it closes |fd|.
  FILE* stream = nullptr;
};

// Creates the temporary file of |target|, mode 0666 less the umask, and
// lists it for removal should a signal end the program. Fails before
// creating anything when |target| is a directory (EISDIR) or anything else
// but a plain file or a symlink (kNotRegularFile). Returns 0 or the failure.
int open_output_file(std::string_view target, OutputFile* file);

// Puts the temporary file, which the caller has written, in its target's
// place for good: its data is flushed to the disk before it is closed and
// renamed, and the directory after the rename, so that a power cut leaves
// the old file or the whole new one. Returns 0 or the failure. A failure
// before the rename leaves the target as it was; after it (the directory's
// flush), the target is the new file, maybe not yet on the disk. Either
// way the temporary file is gone.
int commit_output_file(OutputFile* file);

// Closes and removes the temporary file; the target stays as it was.
void discard_output_file(OutputFile* file);

// The flush of a batch that runs in the background while the caller
// writes more files: at most one at a time. It alone holds the flush's
// result, from its start until the batch takes it, once.
class BackgroundFlush {
 public:
  // How a flush is set going: start_in_background(), unless a test starts
  // it its own way, to finish it when the test says.
  using Starter =
      std::function<std::future<int>(const std::function<int()>& task)>;

  explicit BackgroundFlush(Starter starter = start_in_background)
      : starter_(std::move(starter)) {}

  // Whether a flush has started whose result is not yet taken.
  bool running() const { return result_.valid(); }

  // Starts flushing the data of every file on the file system that holds
  // |directory|. Only when none is running.
  void start(std::string directory);

  // Takes the result of the running flush once it is done, or waits for
  // it with |wait|: true, with |*err| set to 0 or its failure, when it
  // took one.
  bool take(bool wait, int* err);

 private:
  Starter starter_;
  std::future<int> result_;
};

// Output files put in their targets' places together: one flush serves
// many files, where one for each file would cost a disk write each. The
// flushes run in the background while the caller writes more files, so
// that the caller seldom waits for the disk.
struct OutputBatch {
  // More at a time would leave more temporary files behind a power cut or
  // a SIGKILL.
  static constexpr size_t kMaxFiles = 2048;
  // A flush starts once this many files are written since the last one
  // started: each flush has a cost of its own, however few files it takes.
  static constexpr size_t kFlushAhead = 1024;

  explicit OutputBatch(BackgroundFlush::Starter starter = start_in_background)
      : flush(std::move(starter)) {}

  std::vector<OutputFile> files;  // written and closed, not yet in place
  std::unordered_set<std::string> temps;  // their temporary names
  std::string directory;      // the one directory of every file, or ""
  size_t flushed = 0;         // files[0, flushed) are on the disk
  size_t flushing = 0;        // |flush| is taking files[0, flushing) there
  BackgroundFlush flush;      // the flush at work, if running()
  bool flush_failed = false;  // each file must then be flushed alone
  // Directories of the renames of commit_flushed(), for commit_batch()
  // to flush.
  std::vector<std::string> renamed_directories;

  bool full() const { return files.size() >= kMaxFiles; }
  // Whether a file of the batch has the temporary name that |target|'s
  // file would have: the batch must then be committed before another
  // file for |target| is opened, which would take that name.
  bool holds_temp_of(std::string_view target) const;
};

// Closes |*file|, which the caller has written, and adds it to |batch|,
// starting a flush of the files written so far when it is time. Returns 0
// or the failure of closing, after which the file is discarded.
int add_to_batch(OutputBatch* batch, OutputFile* file);

// What commit_flushed() or commit_batch() did with one file.
struct BatchResult {
  int err = 0;             // 0: the file is in its target's place
  bool at_target = false;  // the failure was in putting it there
};

using BatchDone = std::function<void(const OutputFile&, const BatchResult&)>;

// Renames the files of |batch| that a finished flush has taken to the
// disk, in order, without waiting for one at work, and calls |done| with
// each and what became of it. Their names reach the disk with a later
// flush, commit_batch() at the latest.
void commit_flushed(OutputBatch* batch, const BatchDone& done);

// Puts every file of |batch| in its target's place for good: their data
// goes to the disk together (each file's on its own where the system
// cannot, or when that fails, to tell which file failed), then each is
// renamed in turn and every directory they are in is flushed once. Calls
// |done| with each file and what became of it, in order, and empties the
// batch. Returns 0 or the failure of flushing a directory, whose name it
// then sets in |*directory|: the files are in place, maybe not yet on the
// disk.
int commit_batch(OutputBatch* batch, const BatchDone& done,
                 std::string* directory);

// Writes the text |write| gives to |target| through open_output_file and
// commit_output_file. Returns 0 or the failure; sets |*at_target| when
// the failure was in putting the finished file in the target's place
// rather than in creating or writing it.
int replace_file(std::string_view target,
                 const std::function<void(BlockWriter*)>& write,
                 bool* at_target);

// replace_file() of a text at hand.
int replace_file(std::string_view target, std::string_view text,
                 bool* at_target);

#endif  // VEXLOR_OUTPUT_FILE_H_
