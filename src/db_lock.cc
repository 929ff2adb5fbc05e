#include "db_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "console.h"

// The lock is taken on the working directory itself, not on node_db.dbt: a
// rewrite replaces node_db.dbt by a rename, and a lock on the old file would
// then guard nothing. The directory stays put and needs no lock file of its
// own. flock() rather than fcntl() locks, because fcntl() cannot put an
// exclusive lock on a directory, which cannot be opened for writing.
DatabaseLock::DatabaseLock(Mode mode)
    : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) {
    report_error(".", errno);
    return;
  }
  int operation = mode == kShared ? LOCK_SH : LOCK_EX;
  if (flock(fd_, operation | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    // Say why nothing happens while the other copy finishes its command.
    fflush(stdout);
    fputs("vexlor: waiting for another copy of vexlor in this directory\n",
          stderr);
  }
  while (flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    report_error(".", errno);
    break;
  }
}

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) close(fd_);
}
