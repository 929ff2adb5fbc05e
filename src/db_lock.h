// Keeps two copies of the program running in one directory out of each
// other's way: commands that only read the database share the lock; those
// that change it hold it alone, and wait for their turn.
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
};

#endif  // VEXLOR_DB_LOCK_H_
