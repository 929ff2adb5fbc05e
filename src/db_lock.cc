#include "db_lock.h"

#include <errno.h>
#include <stdio.h>

#include "console.h"
#include "database.h"
#include "platform.h"

// When node_db.dbt is a symlink, the lock is that of the directory of the
// database it leads to, which every copy that reaches it takes alike.
DatabaseLock::DatabaseLock(Mode mode) : fd_(-1) {
  std::string directory = locate_database().directory;
  if (int err = open_lock(directory.c_str(), &fd_); err != 0) {
    fd_ = -1;
    report_error(directory, err);
    return;
  }
  bool exclusive = mode == kExclusive;
  int err = take_lock(fd_, exclusive, false);
  if (err == 0) return;
  if (err == EWOULDBLOCK) {
    // Say why nothing happens while the other copy finishes its command.
    fflush(stdout);
    fputs(
        "vexlor: waiting for another copy of vexlor in this directory "
        "(Ctrl-C to give up)\n",
        stderr);
  }
  if (err = take_lock(fd_, exclusive, true); err != 0) {
    report_error(directory, err);
  }
}

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) close_lock(fd_);
}
