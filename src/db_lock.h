// Keeps two copies of the program running in one directory out of each
// other's way: commands that only read the database share the lock; those
// that change it hold it alone, and wait for their turn. A lock taken
// while this copy holds one already that covers it (any lock inside an
// exclusive one, a shared one inside a shared one) is that lock: the
// database is read, for one, under the lock of a command that appends
// what it read.
#ifndef VEXLOR_DB_LOCK_H_
#define VEXLOR_DB_LOCK_H_

#include <string_view>

// A command that cannot take the lock does nothing: a copy that went on
// without it could lose another copy's change. The lock reports that in
// one line, followed by |outcome| when given ("vexlor: DIR: REASON;
// OUTCOME"), and held() is false.
class DatabaseLock {
 public:
  enum Mode { kShared, kExclusive };

  explicit DatabaseLock(Mode mode, std::string_view outcome = {});
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // Whether the lock is held, this one or one of this copy that covers it.
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
  bool nested_ = false;  // within a lock of this copy that covers it
};

#endif  // VEXLOR_DB_LOCK_H_
