// Files written whole or not at all, through a temporary file and a rename.

#include "output_file.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "platform.h"
#include "streams.h"
#include "temp_files.h"
#include "text_file.h"
#include "utf8.h"

namespace {

// 0 when |target| may be replaced: missing, a plain file or a symlink.
int check_target(const std::string& target) {
  FileInfo info;
  if (int err = path_info(target.c_str(), &info); err != 0) {
    return err == ENOENT ? 0 : err;
  }
  if (info.type == FileType::kDirectory) return EISDIR;
  if (info.type == FileType::kOther) return kNotRegularFile;
  return 0;
}

// The temporary name of |target|'s file, beside it. The process id keeps
// two copies at work in one directory apart. The target's file name is cut
// so that a temporary name fits wherever the target's does, at a character
// boundary: a name with half a character is no name on Windows.
std::string temp_name(std::string_view target) {
  constexpr size_t kNameBytes = 200;
  static const std::string kSuffix =
      "." + std::to_string(process_id()) + ".tmp";
  size_t slash = target.rfind('/');
  size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(target.substr(0, name_at)) +
         std::string(cut_at_character(target.substr(name_at), kNameBytes)) +
         kSuffix;
}

}  // namespace

int open_output_file(std::string_view target, OutputFile* file) {
  file->target = target;
  if (int err = check_target(file->target); err != 0) return err;
  file->temp = temp_name(target);
  // O_EXCL makes sure that the name is a new file of ours, not a link
  // planted to elsewhere. One left by a killed run of the same id goes
  // first; G writes a receipt a record, so the usual case costs no call.
  track_temp_file(file->temp.c_str());
  const unsigned kFlags =
      kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow;
  int err = open_file(file->temp.c_str(), kFlags, 0666, &file->fd);
  if (err == EEXIST) {
    remove_file(file->temp.c_str());
    err = open_file(file->temp.c_str(), kFlags, 0666, &file->fd);
  }
  if (err != 0) {
    file->fd = -1;
    untrack_temp_file(file->temp.c_str());
  }
  return err;
}

namespace {

// Closes the temporary file, through its stream if it has one. Returns 0
// or the failure of a delayed write.
int close_output_file(OutputFile* file) {
  int err = 0;
  if (file->stream != nullptr) {
    if (fclose(file->stream) != 0) err = errno;
  } else if (file->fd >= 0) {
    err = close_file(file->fd);
  }
  file->stream = nullptr;
  file->fd = -1;
  return err;
}

// Flushes what the caller wrote through a stream, then the file's data,
// to the disk.
int flush_output_file(const OutputFile& file) {
  if (file.stream != nullptr && fflush(file.stream) != 0) return errno;
  return sync_file(file.fd);
}

}  // namespace

int commit_output_file(OutputFile* file) {
  // Without the flush, the rename may reach the disk before the data: a
  // power cut would leave the target empty.
  int err = flush_output_file(*file);
  if (int closing = close_output_file(file); err == 0) err = closing;
  if (err == 0) err = rename_file(file->temp.c_str(), file->target.c_str());
  if (err != 0) remove_file(file->temp.c_str());
  untrack_temp_file(file->temp.c_str());
  if (err == 0) err = sync_directory(directory_of(file->target).c_str());
  return err;
}

void discard_output_file(OutputFile* file) {
  close_output_file(file);
  remove_file(file->temp.c_str());
  untrack_temp_file(file->temp.c_str());
}

namespace {

// Takes the result of the flush at work in |batch|, if any: once it is
// done, or waiting for it when |wait|.
void finish_flush(OutputBatch* batch, bool wait) {
  int err;
  if (!batch->flush.take(wait, &err)) return;
  if (err == 0) {
    batch->flushed = batch->flushing;
  } else {
    batch->flush_failed = true;
  }
}

// Starts flushing the files of |batch| written since the last flush, in
// the background, when there are enough and no flush is at work. A flush
// of the file system takes every file written before it starts.
void flush_ahead(OutputBatch* batch) {
  finish_flush(batch, false);
  if (batch->flush.running() || batch->flush_failed ||
      batch->directory.empty() ||
      batch->files.size() - batch->flushing < OutputBatch::kFlushAhead) {
    return;
  }
  batch->flushing = batch->files.size();
  batch->flush.start(batch->directory);
}

}  // namespace

void BackgroundFlush::start(std::string directory) {
  result_ = starter_([directory = std::move(directory)] {
    return sync_file_system(directory.c_str());
  });
}

bool BackgroundFlush::take(bool wait, int* err) {
  if (!result_.valid()) return false;
  if (!wait &&
      result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return false;
  }
  *err = result_.get();
  return true;
}

int add_to_batch(OutputBatch* batch, OutputFile* file) {
  if (int err = close_output_file(file); err != 0) {
    discard_output_file(file);
    return err;
  }
  std::string directory = directory_of(file->target);
  if (batch->files.empty()) {
    batch->directory = std::move(directory);
  } else if (directory != batch->directory) {
    batch->directory.clear();
  }
  batch->temps.insert(file->temp);
  batch->files.push_back(std::move(*file));
  flush_ahead(batch);
  return 0;
}

bool OutputBatch::holds_temp_of(std::string_view target) const {
  return temps.contains(temp_name(target));
}

namespace {

// Flushes the data of the closed file |file| to the disk.
int sync_closed_file(const OutputFile& file) {
  int fd;
  int err = open_file(file.temp.c_str(), kOpenWrite | kOpenNoFollow, 0, &fd);
  if (err != 0) return err;
  err = sync_file(fd);
  if (int closing = close_file(fd); err == 0) err = closing;
  return err;
}

// Sets (*results)[i].err to the failure of flushing the data of file i of
// |batch| to the disk, if any: all at once where the system can. After a
// failed flush of the file system each file is flushed on its own, to
// tell which one failed: a second flush of the file system would not
// report the failure again.
void sync_batch(OutputBatch* batch, std::vector<BatchResult>* results) {
  finish_flush(batch, true);
  const std::vector<OutputFile>& files = batch->files;
  if (batch->flushed == files.size()) return;
  if (!batch->flush_failed && !batch->directory.empty() &&
      sync_file_system(batch->directory.c_str()) == 0) {
    return;
  }
  for (size_t i = batch->flushed; i < files.size(); ++i) {
    (*results)[i].err = sync_closed_file(files[i]);
  }
}

// Renames |file|, whose data is on the disk unless |result| says why not,
// to its target, or removes it, and sets |result|. Notes the directory of
// a rename in |batch|.
void put_in_place(OutputBatch* batch, const OutputFile& file,
                  BatchResult* result) {
  if (result->err == 0) {
    result->err = rename_file(file.temp.c_str(), file.target.c_str());
    result->at_target = result->err != 0;
  }
  if (result->err != 0) remove_file(file.temp.c_str());
  untrack_temp_file(file.temp.c_str());
  std::vector<std::string>& directories = batch->renamed_directories;
  std::string directory = directory_of(file.target);
  if (result->err == 0 &&
      std::ranges::find(directories, directory) == directories.end()) {
    directories.push_back(std::move(directory));
  }
}

}  // namespace

void commit_flushed(OutputBatch* batch, const BatchDone& done) {
  finish_flush(batch, false);
  size_t count = batch->flushed;
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    const OutputFile& file = batch->files[i];
    BatchResult result;
    put_in_place(batch, file, &result);
    batch->temps.erase(file.temp);
    done(file, result);
  }
  auto begin = batch->files.begin();
  batch->files.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
  batch->flushing -= count;
  batch->flushed = 0;
  flush_ahead(batch);
}

int commit_batch(OutputBatch* batch, const BatchDone& done,
                 std::string* directory) {
  std::vector<BatchResult> results(batch->files.size());
  sync_batch(batch, &results);
  for (size_t i = 0; i < batch->files.size(); ++i) {
    put_in_place(batch, batch->files[i], &results[i]);
    done(batch->files[i], results[i]);
  }
  std::vector<std::string> directories = std::move(batch->renamed_directories);
  // Empty again, with the flush's starter kept.
  batch->files.clear();
  batch->temps.clear();
  batch->directory.clear();
  batch->flushed = batch->flushing = 0;
  batch->flush_failed = false;
  batch->renamed_directories.clear();
  for (const std::string& dir : directories) {
    if (int err = sync_directory(dir.c_str()); err != 0) {
      *directory = dir;
      return err;
    }
  }
  return 0;
}

void BlockWriter::append(size_t count, char c) {
  while (count > 0) {
    size_t part = std::min(count, kBlockSize);
    buffer_.append(part, c);
    count -= part;
    if (buffer_.size() >= kBlockSize) flush();
  }
}

void BlockWriter::write_out(std::string_view text) {
  if (error_ != 0) return;
  error_ =
      stream_ == nullptr ? write_all(fd_, text) : write_stream(stream_, text);
}

int BlockWriter::flush() {
  if (has_file() && !buffer_.empty()) {
    write_out(buffer_);
    buffer_.clear();  // keeps its room for the next block
  }
  return error_;
}

int replace_file(std::string_view target,
                 const std::function<void(BlockWriter*)>& write,
                 bool* at_target) {
  *at_target = false;
  OutputFile file;
  int err = open_output_file(target, &file);
  if (err != 0) return err;
  BlockWriter out(file.fd);
  write(&out);
  if (err = out.flush(); err != 0) {
    discard_output_file(&file);
    return err;
  }
  err = commit_output_file(&file);
  *at_target = err != 0;
  return err;
}

int replace_file(std::string_view target, std::string_view text,
                 bool* at_target) {
  return replace_file(
      target, [text](BlockWriter* out) { out->append(text); }, at_target);
}
