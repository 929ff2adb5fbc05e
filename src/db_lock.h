// Keeps two copies of the program running in one directory out of each
// other's way: commands that only read the database share the lock; those
// that change it hold it alone, and wait for their turn. A lock taken
// while this copy holds one already that covers it (any lock inside an
// exclusive one, a shared one inside a shared one) is that lock: the
// database is read, for one, under the lock of a command that appends
// what it read.
#ifndef VEXLOR_DB_LOCK_H_
#define VEXLOR_DB_LOCK_H_

class DatabaseLock {
 public:
  enum Mode { kShared, kExclusive };

  explicit DatabaseLock(Mode mode);
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  int fd_;
  bool nested_ = false;  // within a lock of this copy that covers it
};

#endif  // VEXLOR_DB_LOCK_H_
