#include "rewrite.h"

#include <errno.h>
#include <stdio.h>

#include <optional>

#include "db_lock.h"
#include "numbers.h"
#include "platform.h"

namespace {

// A failed step: the file it concerns and errno.
struct Failure {
  const char* file = nullptr;
  int err = 0;
  explicit operator bool() const { return file != nullptr; }
};

// Creates the file |path| afresh, with the permission bits |mode| also
// where the umask clears them, and sets |*fd|. One left by an interrupted
// run goes first.
int create_afresh(const char* path, int mode, int* fd) {
  remove_file(path);
  int err =
      open_file(path, kOpenWrite | kOpenCreate | kOpenExclusive, mode, fd);
  if (err == 0 && (err = set_file_mode(*fd, mode)) != 0) close_file(*fd);
  return err;
}

// Makes node_db.bak a complete copy of the database, through a temporary
// name so that a crash never leaves half a backup.
Failure back_up_database(int db_fd, int mode) {
  if (int err = rewind_file(db_fd); err != 0) return {kDatabaseFile, err};
  int fd;
  if (int err = create_afresh(kBackupTempFile, mode, &fd); err != 0) {
    return {kBackupTempFile, err};
  }
  int err = copy_file_data(db_fd, fd);
  if (err == 0) err = sync_file(fd);
  if (int closing = close_file(fd); closing != 0 && err == 0) err = closing;
  if (err == 0) err = rename_file(kBackupTempFile, kBackupFile);
  if (err != 0) {
    remove_file(kBackupTempFile);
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
// otherwise get the records a second time. The new database keeps the old
// one's mode.
int create_rewrite_file(int mode, FILE** out) {
  int fd;
  int err = create_afresh(kRewriteFile, mode, &fd);
  if (err == 0 && (err = open_stream(fd, "wb", out)) != 0) close_file(fd);
  return err;
}

// Flushes node_db.new to disk and closes it.
Failure finish_rewrite_file(FILE* out) {
  int err = fflush(out) == 0 ? sync_file(stream_descriptor(out)) : errno;
  if (fclose(out) != 0 && err == 0) err = errno;
  if (err != 0) return {kRewriteFile, err};
  return {};
}

// Puts node_db.new in the place of the database, keeping the old one as
// node_db.bak.
Failure replace_database(int db_fd, int mode) {
  if (Failure failure = back_up_database(db_fd, mode)) return failure;
  if (int err = rename_file(kRewriteFile, kDatabaseFile); err != 0) {
    return {kDatabaseFile, err};
  }
  // The rename is durable only once the directory is.
  if (int err = sync_directory("."); err != 0) return {".", err};
  return {};
}

// rewrite_database, for a caller that holds the exclusive lock.
bool rewrite_locked(const std::function<RecordAction(node_record*)>& edit) {
  FILE* db = open_database();
  if (db == nullptr) return false;
  FileInfo info;  // its mode: 0666 when unknown
  file_info(stream_descriptor(db), &info);
  int mode = info.mode;
  Failure failure;
  bool abandoned = false;
  FILE* out = nullptr;
  if (int err = create_rewrite_file(mode, &out); err != 0) {
    failure = {kRewriteFile, err};
  } else {
    failure = write_edited(db, out, edit, &abandoned);
    Failure closing = finish_rewrite_file(out);
    if (!failure && !abandoned) failure = closing;
  }
  if (!failure && !abandoned) {
    failure = replace_database(stream_descriptor(db), mode);
  }
  fclose(db);
  if (failure || abandoned) {
    remove_file(kRewriteFile);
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
