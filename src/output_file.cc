#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_files.h"
#include "text_file.h"

namespace {

// 0 when |target| may be replaced: missing, a plain file or a symlink.
int check_target(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kNotRegularFile;
  return 0;
}

}  // namespace

int open_output_file(std::string_view target, OutputFile* file) {
  file->target = target;
  if (int err = check_target(file->target); err != 0) return err;
  // The process id keeps two copies at work in one directory apart. The
  // target's name is cut so that a temporary name fits wherever the
  // target's does.
  file->temp =
      file->target.substr(0, 200) + "." + std::to_string(getpid()) + ".tmp";
  // One left by a killed run of the same id goes; O_EXCL then makes sure
  // that the name is a new file of ours, not a link planted to elsewhere.
  unlink(file->temp.c_str());
  track_temp_file(file->temp.c_str());
  file->fd = open(file->temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file->fd < 0) {
    int err = errno;
    untrack_temp_file(file->temp.c_str());
    return err;
  }
  return 0;
}

int commit_output_file(OutputFile* file) {
  int err = rename(file->temp.c_str(), file->target.c_str()) == 0 ? 0 : errno;
  if (err != 0) unlink(file->temp.c_str());
  untrack_temp_file(file->temp.c_str());
  return err;
}

void discard_output_file(OutputFile* file) {
  unlink(file->temp.c_str());
  untrack_temp_file(file->temp.c_str());
}

int replace_file(std::string_view target, std::string_view text,
                 bool* at_target) {
  *at_target = false;
  OutputFile file;
  int err = open_output_file(target, &file);
  if (err != 0) return err;
  err = write_all(file.fd, text);
  if (close(file.fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    discard_output_file(&file);
    return err;
  }
  err = commit_output_file(&file);
  *at_target = err != 0;
  return err;
}
