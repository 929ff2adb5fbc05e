#include "output_file.h"

#include <errno.h>

#include <algorithm>

#include "platform.h"
#include "temp_files.h"
#include "text_file.h"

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

}  // namespace

int open_output_file(std::string_view target, OutputFile* file) {
  file->target = target;
  if (int err = check_target(file->target); err != 0) return err;
  // The process id keeps two copies at work in one directory apart. The
  // target's name is cut so that a temporary name fits wherever the
  // target's does.
  static const std::string kSuffix =
      "." + std::to_string(process_id()) + ".tmp";
  file->temp = file->target.substr(0, 200) + kSuffix;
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
  if (stream_ == nullptr) {
    error_ = write_all(fd_, text);
  } else if (fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    error_ = errno;
  }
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
