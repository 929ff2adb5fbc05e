// The database lock that keeps two copies of the program out of each other's
// way.

#include "db_lock.h"

#include <errno.h>
#include <stdio.h>

#include "database_place.h"
#include "errors.h"
#include "platform.h"

namespace {

// The locks this copy holds now, and whether the outermost is exclusive.
int g_held = 0;
bool g_held_exclusive = false;

}  // namespace

// When node_db.dbt is a symlink, the lock is that of the directory of the
// database it leads to, which every copy that reaches it takes alike.
DatabaseLock::DatabaseLock(Mode mode, std::string_view outcome) : fd_(-1) {
  // A second lock of the directory would wait for this copy's own.
  if (g_held > 0 && (g_held_exclusive || mode == kShared)) {
    ++g_held;
    nested_ = true;
    held_ = true;
    return;
  }
  std::string directory = locate_database().directory;
  if (int err = open_lock(directory.c_str(), &fd_); err != 0) {
    fd_ = -1;
    report_error(directory, err, outcome);
    return;
  }
  bool exclusive = mode == kExclusive;
  int err = take_lock(fd_, exclusive, false);
  if (err == EWOULDBLOCK) {
    // Say why nothing happens while the other copy finishes its command.
    fflush(stdout);
    fputs(
        "vexlor: waiting for another copy of vexlor in this directory "
        "(Ctrl-C to give up)\n",
        stderr);
  }
  if (err != 0 && (err = take_lock(fd_, exclusive, true)) != 0) {
    report_error(directory, err, outcome);
    close_lock(fd_);
    fd_ = -1;
    return;
  }
  held_ = true;
  g_held = 1;
  g_held_exclusive = exclusive;
}

DatabaseLock::~DatabaseLock() {
  if (nested_) {
    --g_held;
    return;
  }
  if (!held_) return;
  if (fd_ >= 0) close_lock(fd_);
  g_held = 0;
}
