#include "db_lock.h"

#include <errno.h>
#include <stdio.h>

#include "console.h"
#include "platform.h"

DatabaseLock::DatabaseLock(Mode mode) : fd_(-1) {
  if (int err = open_lock(&fd_); err != 0) {
    fd_ = -1;
    report_error(kLockName, err);
    return;
  }
  bool exclusive = mode == kExclusive;
  int err = take_lock(fd_, exclusive, false);
  if (err == 0) return;
  if (err == EWOULDBLOCK) {
    // Say why nothing happens while the other copy finishes its command.
    fflush(stdout);
    fputs("vexlor: waiting for another copy of vexlor in this directory\n",
          stderr);
  }
  if (err = take_lock(fd_, exclusive, true); err != 0) {
    report_error(kLockName, err);
  }
}

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) close_lock(fd_);
}
