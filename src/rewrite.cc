#include "rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "db_lock.h"
#include "numbers.h"

namespace {

// A failed step: the file it concerns and errno.
struct Failure {
  const char* file = nullptr;
  int err = 0;
  explicit operator bool() const { return file != nullptr; }
};

int sync_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

// Copies all of |in| to |out| from their current offsets.
int copy_contents(int in, int out) {
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
        errno != EOPNOTSUPP) {
      return errno;
    }
    break;  // not supported here: copy through a buffer
  }
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int err = write_all(out, std::string_view(buffer, n)); err != 0) {
      return err;
    }
  }
}

// Makes node_db.bak a complete copy of the database, through a temporary
// name so that a crash never leaves half a backup.
Failure back_up_database(int db_fd, mode_t mode) {
  if (lseek(db_fd, 0, SEEK_SET) < 0) return {kDatabaseFile, errno};
  unlink(kBackupTempFile);
  int fd = open(kBackupTempFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {kBackupTempFile, errno};
  int err = fchmod(fd, mode) == 0 ? 0 : errno;  // past the umask
  if (err == 0) err = copy_contents(db_fd, fd);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(kBackupTempFile, kBackupFile) != 0) err = errno;
  if (err != 0) {
    unlink(kBackupTempFile);
    return {kBackupFile, err};
  }
  return {};
}

// Records go to node_db.new in blocks of about this size: through the
// stream's own 4 KiB buffer every 4 KiB would cost a write().
constexpr size_t kWriteBlock = 1 << 20;

// Writes |text| to node_db.new and empties it.
Failure write_block(FILE* out, std::string* text) {
  if (fwrite(text->data(), 1, text->size(), out) != text->size()) {
    return {kRewriteFile, errno};
  }
  text->clear();
  return {};
}

// Writes the edited records to |out|. Sets |*abandoned| when |edit| asked
// to stop.
Failure write_edited(FILE* db, FILE* out,
                     const std::function<RecordAction(node_record*)>& edit,
                     bool* abandoned) {
  LineReader in(db);
  node_record record;
  std::string text;
  while (read_record(in, &record)) {
    RecordAction action = edit(&record);
    if (action == RecordAction::kAbandon) {
      *abandoned = true;
      return {};
    }
    if (action == RecordAction::kKeep) append_record(&text, record);
    if (text.size() >= kWriteBlock) {
      if (Failure failure = write_block(out, &text)) return failure;
    }
  }
  if (in.error() != 0) return {kDatabaseFile, in.error()};
  return write_block(out, &text);
}

// Creates node_db.new afresh: one left by an interrupted run would
// otherwise get the records a second time.
FILE* create_rewrite_file(mode_t mode) {
  unlink(kRewriteFile);
  int fd = open(kRewriteFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  // The new database keeps the old one's mode, also bits the umask clears.
  FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

// Flushes node_db.new to disk and closes it.
Failure finish_rewrite_file(FILE* out) {
  int err = 0;
  if (fflush(out) != 0 || fsync(fileno(out)) != 0) err = errno;
  if (fclose(out) != 0 && err == 0) err = errno;
  if (err != 0) return {kRewriteFile, err};
  return {};
}

// Puts node_db.new in the place of the database, keeping the old one as
// node_db.bak.
Failure replace_database(int db_fd, mode_t mode) {
  if (Failure failure = back_up_database(db_fd, mode)) return failure;
  if (rename(kRewriteFile, kDatabaseFile) != 0) {
    return {kDatabaseFile, errno};
  }
  // The rename is durable only once the directory is.
  if (int err = sync_directory(); err != 0) return {".", err};
  return {};
}

// rewrite_database, for a caller that holds the exclusive lock.
bool rewrite_locked(const std::function<RecordAction(node_record*)>& edit) {
  FILE* db = open_database();
  if (db == nullptr) return false;
  struct stat st;
  mode_t mode = fstat(fileno(db), &st) == 0 ? (st.st_mode & 07777) : 0666;
  Failure failure;
  bool abandoned = false;
  FILE* out = create_rewrite_file(mode);
  if (out == nullptr) {
    failure = {kRewriteFile, errno};
  } else {
    failure = write_edited(db, out, edit, &abandoned);
    Failure closing = finish_rewrite_file(out);
    if (!failure && !abandoned) failure = closing;
  }
  if (!failure && !abandoned) failure = replace_database(fileno(db), mode);
  fclose(db);
  if (failure || abandoned) {
    unlink(kRewriteFile);
    if (failure) report_error(failure.file, failure.err);
    return false;
  }
  return true;
}

// Whether a record of the database has the node number |node|; nullopt
// after a failed read, which is reported.
std::optional<bool> database_has_node(const std::string& node) {
  FILE* db = open_database();
  if (db == nullptr) return false;
  LineReader in(db);
  bool found = false;
  for_each_node_number(in, [&](std::string_view number) {
    found = number == node;
    return !found;
  });
  fclose(db);
  if (in.error() != 0) {
    report_error(kDatabaseFile, in.error());
    return std::nullopt;
  }
  return found;
}

// Rewrites the database through |edit| when a record has the node number
// |node|. The search and the rewrite hold the lock together, so that no
// other copy changes the database in between.
void rewrite_node(Console& console, const std::string& node,
                  const std::function<RecordAction(node_record*)>& edit) {
  DatabaseLock lock(DatabaseLock::kExclusive);
  std::optional<bool> found = database_has_node(node);
  if (!found) return;
  if (!*found) {
    print(console, kNoSuchNode);
    return;
  }
  rewrite_locked(edit);
}

}  // namespace

bool rewrite_database(const std::function<RecordAction(node_record*)>& edit) {
  DatabaseLock lock(DatabaseLock::kExclusive);
  return rewrite_locked(edit);
}

void remove_user(Console& console) {
  print(console, "\nWhat node to delete? ");
  std::string node;
  if (!read_field_line(console, &node)) return;
  rewrite_node(console, node, [&](node_record* record) {
    if (record->node_number != node) return RecordAction::kKeep;
    print(console, "Found Record and deleting ...\n");
    return RecordAction::kDrop;
  });
}

void modify_record(Console& console) {
  print(console, "\nWhat node to modify? ");
  std::string node;
  if (!read_field_line(console, &node)) return;
  rewrite_node(console, node, [&](node_record* record) {
    if (record->node_number != node) return RecordAction::kKeep;
    double old_amount = leading_decimal(record->amount_paid);
    if (!prompt_record(console, record)) return RecordAction::kAbandon;
    double new_amount = leading_decimal(record->amount_paid);
    record->amount_paid = format_amount(new_amount + old_amount);
    return RecordAction::kKeep;
  });
}
