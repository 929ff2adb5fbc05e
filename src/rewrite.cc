// Rewriting the database, as R and M do, through node_db.new and node_db.bak.

#include "rewrite.h"

#include <errno.h>
#include <stdio.h>

#include <string_view>
#include <vector>

#include "database_place.h"
#include "db_lock.h"
#include "errors.h"
#include "platform.h"
#include "temp_files.h"

namespace {

constexpr char kUnchanged[] = "the database was left unchanged";

// A failed step: the file it concerns and errno. Every failure before the
// new database is in place leaves the database unchanged.
struct Failure {
  std::string file;
  int err = 0;
  bool unchanged = true;
  explicit operator bool() const { return err != 0; }
};

void report(const Failure& failure) {
  report_error(failure.file, failure.err, failure.unchanged ? kUnchanged : "");
}

// Creates |path| afresh with |mode|, also bits the umask clears, sets
// |*fd| and lists the file for removal should a signal end the program. A
// file left by an interrupted run goes first: it would otherwise be taken
// in.
int create_temp_file(const std::string& path, int mode, int* fd) {
  remove_file(path.c_str());
  track_temp_file(path.c_str());
  int err = open_file(path.c_str(), kOpenWrite | kOpenCreate | kOpenExclusive,
                      mode, fd);
  if (err == 0 && (err = set_file_mode(*fd, mode)) != 0) close_file(*fd);
  if (err != 0) {
    remove_file(path.c_str());
    untrack_temp_file(path.c_str());
  }
  return err;
}

void remove_temp_file(const std::string& path) {
  remove_file(path.c_str());
  untrack_temp_file(path.c_str());
}

// The files of one rewrite, beside the database.
struct RewriteFiles {
  explicit RewriteFiles(const DatabasePlace& place)
      : db(place.file),
        directory(place.directory),
        rewrite(place.beside(kRewriteFile)),
        backup(place.beside(kBackupFile)),
        backup_temp(place.beside(kBackupTempFile)),
        backup_aside(place.beside(kBackupAsideFile)) {}
  std::string db, directory, rewrite, backup, backup_temp, backup_aside;
};

// Copies the file open as |from| to the new file |to|, flushed to disk,
// with |mode|. Leaves no file at |to| on failure.
int copy_to_temp_file(int from, const std::string& to, int mode) {
  if (int err = rewind_file(from); err != 0) return err;
  int fd;
  if (int err = create_temp_file(to, mode, &fd); err != 0) return err;
  int err = copy_file_data(from, fd);
  if (err == 0) err = sync_file(fd);
  if (int closing = close_file(fd); closing != 0 && err == 0) err = closing;
  if (err != 0) remove_temp_file(to);
  return err;
}

// Writes a complete copy of the database to node_db.bak.tmp.
Failure copy_database(int db_fd, int mode, const RewriteFiles& files) {
  if (int err = rewind_file(db_fd); err != 0) return {kDatabaseFile, err};
  if (int err = copy_to_temp_file(db_fd, files.backup_temp, mode); err != 0) {
    return {files.backup, err};
  }
  return {};
}

// Whether link_file's failure |err| means only that the database's file
// cannot have another name here (a file system without hard links, a file
// with as many as it may have): a copy then does.
bool links_unavailable(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == EXDEV || err == ENOSYS;
}

// Makes node_db.bak.tmp a second name of the old database's file, flushed
// to disk: once node_db.new is renamed over node_db.dbt, that file is the
// backup, and none of its bytes was copied. Later writes to node_db.dbt go
// to the new file, never to it. Sets |*linked| to false, leaving no file,
// where no hard link can be made.
Failure link_database(int db_fd, const RewriteFiles& files, bool* linked) {
  const char* temp = files.backup_temp.c_str();
  *linked = false;
  remove_file(temp);  // left by an interrupted run; link() replaces nothing
  track_temp_file(temp);
  if (int err = link_file(files.db.c_str(), temp); err != 0) {
    untrack_temp_file(temp);
    return links_unavailable(err) ? Failure{} : Failure{files.backup, err};
  }
  if (int err = sync_file(db_fd); err != 0) {
    remove_temp_file(files.backup_temp);
    return {kDatabaseFile, err};
  }
  *linked = true;
  return {};
}

// Puts the old database at node_db.bak.tmp: the file itself where it can
// be linked, a copy where not.
Failure keep_old_database(int db_fd, int mode, const RewriteFiles& files) {
  bool linked;
  Failure failure = link_database(db_fd, files, &linked);
  if (failure || linked) return failure;
  return copy_database(db_fd, mode, files);
}

// Where the earlier backup is while the new database goes in: it stays
// until then, so that a rewrite that fails puts it back.
enum class EarlierBackup {
  kNone,     // there was none
  kSwapped,  // at node_db.bak.tmp, its name swapped with the new backup's
  kAside,    // at node_db.bak.old, a second name or a copy of it
};

// Gives the earlier backup the name node_db.bak.old too, where names
// cannot be swapped: a hard link, or a copy where the file system has
// none.
Failure set_earlier_aside(const RewriteFiles& files) {
  const char* aside = files.backup_aside.c_str();
  track_temp_file(aside);
  int err = link_file(files.backup.c_str(), aside);
  if (err != 0) untrack_temp_file(aside);
  if (err != 0 && links_unavailable(err)) {
    int fd;
    err = open_regular_file(files.backup.c_str(), kOpenRead, &fd);
    if (err == 0) {
      FileInfo info;  // its mode: 0666 when unknown
      file_info(fd, &info);
      err = copy_to_temp_file(fd, files.backup_aside, info.mode);
      close_file(fd);
    }
  }
  if (err != 0) return {files.backup, err};
  return {};
}

// Puts the copy in node_db.bak's place. The earlier backup is kept, at
// node_db.bak.tmp or node_db.bak.old, until the new database is in place:
// a rewrite that fails at its last step puts it back. At every instant
// node_db.bak is whole, the earlier backup or the new one.
Failure install_backup(const RewriteFiles& files, EarlierBackup* earlier) {
  const char* from = files.backup_temp.c_str();
  const char* to = files.backup.c_str();
  *earlier = EarlierBackup::kNone;
  remove_file(files.backup_aside.c_str());  // left by an interrupted run
  FileInfo info;
  if (path_info(to, &info) == 0 && info.type == FileType::kRegular) {
    if (exchange_files(from, to) == 0) {
      *earlier = EarlierBackup::kSwapped;
      return {};
    }
    // A file system, or a system, that cannot swap two names.
    if (Failure failure = set_earlier_aside(files)) {
      remove_temp_file(files.backup_temp);
      return failure;
    }
    *earlier = EarlierBackup::kAside;
  }
  // Something else at node_db.bak fails here (a directory), or is
  // replaced.
  if (int err = rename_file(from, to); err != 0) {
    remove_temp_file(files.backup_temp);
    if (*earlier == EarlierBackup::kAside) {
      remove_temp_file(files.backup_aside);
    }
    return {files.backup, err};
  }
  // A rename between two names of one file removes neither, and a run
  // killed between its renames leaves node_db.bak a name of node_db.dbt.
  remove_temp_file(files.backup_temp);
  return {};
}

// Undoes install_backup: node_db.bak is what it was, and removed only
// where this rewrite made it.
void restore_backup(const RewriteFiles& files, EarlierBackup earlier) {
  switch (earlier) {
    case EarlierBackup::kSwapped:
      exchange_files(files.backup_temp.c_str(), files.backup.c_str());
      remove_temp_file(files.backup_temp);
      break;
    case EarlierBackup::kAside:
      // Where even this fails (the new backup is the database's file, and
      // a system may keep a file that is open from being replaced), the
      // new backup is a whole one too: the database is unchanged. The
      // earlier one then stays at node_db.bak.old.
      rename_file(files.backup_aside.c_str(), files.backup.c_str());
      untrack_temp_file(files.backup_aside.c_str());
      break;
    case EarlierBackup::kNone:
      remove_file(files.backup.c_str());
      break;
  }
}

// Removes the earlier backup, which the new database in place has made
// one too many.
void remove_earlier_backup(const RewriteFiles& files, EarlierBackup earlier) {
  if (earlier == EarlierBackup::kSwapped) remove_temp_file(files.backup_temp);
  if (earlier == EarlierBackup::kAside) remove_temp_file(files.backup_aside);
}

// Writes the records of the database, as |edit| leaves them, to |out|.
// Only the records of the node number |node| go to |edit|; every other one
// is kept, its bytes copied as they lie when they are stored as written.
Failure write_edited(FILE* db, int out, const RewriteFiles& files,
                     const std::string& node,
                     const std::function<RecordAction(node_record*)>& edit) {
  LineReader in(db);
  BlockWriter writer(out);
  node_record record;
  std::string_view fields[std::size(kRecordFields)];
  for (;;) {
    std::string_view stored;
    LineReader::Lines got =
        in.next_lines(fields, std::size(fields), ~0u, &stored);
    if (got == LineReader::Lines::kEnd) break;
    if (got == LineReader::Lines::kRead) {
      if (!is_node(fields[0], node) && is_stored_as_written(fields, stored)) {
        writer.append(stored);
        continue;
      }
      assign_record(&record, fields);
    } else if (!read_record(in, &record)) {
      break;  // a record too large for the buffer, read a line at a time
    }
    bool kept = !is_node(record.node_number, node);
    RecordAction action = kept ? RecordAction::kKeep : edit(&record);
    if (action == RecordAction::kKeep) write_record_as_stored(&writer, record);
  }
  if (in.error() != 0) return {kDatabaseFile, in.error()};
  if (int err = writer.flush(); err != 0) return {files.rewrite, err};
  return {};
}

// Flushes node_db.new, open as |fd|, to disk and closes it.
Failure finish_rewrite_file(int fd, const RewriteFiles& files) {
  int err = sync_file(fd);
  if (int closing = close_file(fd); closing != 0 && err == 0) err = closing;
  if (err != 0) return {files.rewrite, err};
  return {};
}

// Puts node_db.new in the place of the database, keeping the old one as
// node_db.bak. On failure, node_db.dbt and node_db.bak are as they were.
Failure replace_database(const RewriteFiles& files) {
  EarlierBackup earlier;
  if (Failure failure = install_backup(files, &earlier)) return failure;
  // The backup's new name must reach the disk before the new database
  // takes the old one's: a power cut in between could otherwise leave the
  // old database only at node_db.bak.tmp, which the next rewrite removes.
  if (int err = sync_directory(files.directory.c_str()); err != 0) {
    restore_backup(files, earlier);
    return {files.directory, err};
  }
  if (int err = rename_file(files.rewrite.c_str(), files.db.c_str())) {
    restore_backup(files, earlier);
    return {kDatabaseFile, err};
  }
  untrack_temp_file(files.rewrite.c_str());
  remove_earlier_backup(files, earlier);
  // The rename is durable only once the directory is.
  if (int err = sync_directory(files.directory.c_str()); err != 0) {
    return {files.directory, err, false};
  }
  return {};
}

// Streams the open database |*db| through |edit| (only the records of
// |node|) into node_db.new, closes it (|*db| becomes null) and puts
// node_db.new in its place. Reports a failure.
bool rewrite_open(FILE** db, const RewriteFiles& files, const std::string& node,
                  const std::function<RecordAction(node_record*)>& edit) {
  int db_fd = stream_descriptor(*db);
  FileInfo info;  // its mode: 0666 when unknown
  file_info(db_fd, &info);
  Failure failure;
  int out;
  if (int err = create_temp_file(files.rewrite, info.mode, &out); err != 0) {
    failure = {files.rewrite, err};
  } else {
    failure = write_edited(*db, out, files, node, edit);
    Failure closing = finish_rewrite_file(out, files);
    if (!failure) failure = closing;
  }
  if (!failure) failure = keep_old_database(db_fd, info.mode, files);
  // Closed before it is replaced: Windows cannot replace an open file.
  fclose(*db);
  *db = nullptr;
  if (!failure) failure = replace_database(files);
  if (failure) {
    if (failure.unchanged) remove_temp_file(files.rewrite);
    report(failure);
    return false;
  }
  return true;
}

// Opens the database to be rewritten: for writing too, so that one the
// program may not change (read-only, immutable) is refused as Add refuses
// it, before anything is written. Sets |*db| to nullptr when the database
// is missing. False after a failure, which is reported.
bool open_for_rewrite(const DatabasePlace& place, FILE** db) {
  *db = nullptr;
  int fd;
  int err = open_regular_file(place.file.c_str(), kOpenReadWrite, &fd);
  if (err == ENOENT) return true;
  if (err == 0 && (err = open_stream(fd, "rb", db)) != 0) close_file(fd);
  if (err != 0) report(Failure{kDatabaseFile, err});
  return err == 0;
}

}  // namespace

bool can_open_for_rewrite() {
  FILE* db;
  if (!open_for_rewrite(locate_database(), &db)) return false;
  if (db != nullptr) fclose(db);
  return true;
}

NodeRewrite rewrite_node(
    const std::string& node, const std::vector<node_record>* expected,
    const std::function<RecordAction(node_record*)>& edit) {
  DatabaseLock lock(DatabaseLock::kExclusive, kUnchanged);
  if (!lock.held()) return NodeRewrite::kFailed;
  DatabasePlace place = locate_database();
  FILE* db;
  if (!open_for_rewrite(place, &db)) return NodeRewrite::kFailed;
  std::vector<node_record> found;
  bool any = false;
  int err = 0;
  if (db != nullptr) {
    LineReader in(db);
    if (expected != nullptr) {
      found = find_node_records(in, node);
      any = !found.empty();
    } else {
      // Only whether there is one: the search stops at the first.
      for_each_node_number(in, [&](std::string_view number) {
        any = is_node(number, node);
        return !any;
      });
    }
    err = in.error();
  }
  NodeRewrite result = NodeRewrite::kFailed;
  if (err != 0) {
    report(Failure{kDatabaseFile, err});
  } else if (expected != nullptr && found != *expected) {
    report_changed_meanwhile();
  } else if (!any) {
    result = NodeRewrite::kNoSuchNode;
  } else if (rewrite_open(&db, RewriteFiles(place), node, edit)) {
    result = NodeRewrite::kDone;
  }
  if (db != nullptr) fclose(db);
  return result;
}
