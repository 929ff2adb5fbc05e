#include "receipts.h"

#include <errno.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "errors.h"
#include "files.h"
#include "output_file.h"
#include "platform.h"
#include "progress.h"
#include "receipt_names.h"
#include "receipt_template.h"
#include "settings.h"
#include "table.h"

namespace {

// Failures that every later receipt would meet again: the file system or
// the directory takes no new file.
bool stops_receipts(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EACCES:
    case EPERM:
    case EMFILE:
    case ENFILE:
      return true;
    default:
      return false;
  }
}

// A notice, not an error: the receipt is written, under another name.
void report_renamed_receipt(std::string_view node, std::string_view name,
                            std::string_view used) {
  std::string line = "vexlor: node " + quoted_name(node) +
                     ": receipt written to " + quoted_name(used) + ", as " +
                     quoted_name(name) + " is taken\n";
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

// Node numbers longer than this make no receipt name: beyond any file
// name a system takes.
constexpr size_t kLongestNamedNode = 4096;

// The records whose receipts G wrote, one per node number: the later
// record wins, as it does for the receipt file.
class ReceiptRecords {
 public:
  void keep(const node_record& record) {
    auto [at, added] = index_.try_emplace(record.node_number, records_.size());
    if (added) {
      records_.push_back(record);
    } else {
      records_[at->second] = record;
    }
  }
  const std::vector<node_record>& records() const { return records_; }

 private:
  std::vector<node_record> records_;
  std::unordered_map<std::string, size_t> index_;
};

// The receipts of one G that are written but not yet in place, and what
// G has to say about the records among them: held back until the
// receipts before them are in place, so that every line comes out in the
// order of the records.
struct ReceiptRun {
  OutputBatch batch;
  size_t added = 0;    // receipts added to the batch
  size_t settled = 0;  // of them, those in place or failed
  // Each report with the number of receipts added before it.
  std::deque<std::pair<size_t, std::function<void()>>> reports;
  // What the batch's receipts are for, in the batch's order.
  struct Pending {
    bool first_of_name;                 // the first receipt of its file name
    std::optional<node_record> record;  // when kept for netmail
  };
  std::deque<Pending> pending;
  ReceiptRecords* kept = nullptr;
  // The names whose first receipt failed: a later one that succeeds is
  // the file's first.
  std::unordered_set<std::string> failed_names;
  size_t files = 0;  // receipt files in place
  size_t node_width = kNodeColumnWidth;
  int written = 0;  // records whose receipt is in place
  // The first failure that every later receipt would meet again, said
  // with the count once the rest of the batch is in place.
  std::string stop_name;
  int stop_err = 0;
  bool stopped = false;
  bool opened = false;  // the database was there to read
};

// Says |report| once the receipts written so far are in place.
void say_later(ReceiptRun* run, std::function<void()> report) {
  run->reports.emplace_back(run->added, std::move(report));
}

// Says the held-back reports due before receipt |index| of the run.
void say_reports_before(ReceiptRun* run, size_t index) {
  while (!run->reports.empty() && run->reports.front().first <= index) {
    run->reports.front().second();
    run->reports.pop_front();
  }
}

void report_stop(const std::string& name, int err, int written) {
  report_error(name, err,
               "stopped, " + std::to_string(written) +
                   (written == 1 ? " receipt" : " receipts") + " written");
}

// Counts the next receipt of the batch in place, or says why it is not.
void settle_receipt(ReceiptRun* run, const OutputFile& file,
                    const BatchResult& result) {
  say_reports_before(run, run->settled++);
  ReceiptRun::Pending pending = std::move(run->pending.front());
  run->pending.pop_front();
  if (result.err == 0) {
    ++run->written;
    if (pending.first_of_name || run->failed_names.erase(file.target) != 0) {
      ++run->files;
    }
    if (pending.record) run->kept->keep(*pending.record);
  } else {
    if (pending.first_of_name) run->failed_names.insert(file.target);
    if (!result.at_target && stops_receipts(result.err)) {
      if (run->stop_err == 0) {
        run->stop_name = file.target;
        run->stop_err = result.err;
      }
    } else {
      report_error(file.target, result.err);
    }
  }
}

// Puts the receipts of the batch in place and says what was held back.
void commit_receipts(ReceiptRun* run) {
  std::string directory;
  int err = commit_batch(
      &run->batch,
      [run](const OutputFile& file, const BatchResult& result) {
        settle_receipt(run, file, result);
      },
      &directory);
  say_reports_before(run, SIZE_MAX);
  if (run->stop_err != 0) {
    run->stopped = true;
    report_stop(run->stop_name, run->stop_err, run->written);
    run->stop_err = 0;
  }
  if (err != 0) {
    if (stops_receipts(err)) run->stopped = true;
    report_error(directory, err);
  }
}

// Puts the receipts already on the disk in place, without waiting.
void commit_flushed_receipts(ReceiptRun* run) {
  commit_flushed(&run->batch,
                 [run](const OutputFile& file, const BatchResult& result) {
                   settle_receipt(run, file, result);
                 });
  if (run->stop_err != 0) commit_receipts(run);
}

// Writes |receipt| to a temporary file of |name| in the batch. Returns 0
// or the failure, after which no file is left.
int write_receipt_file(const std::string& name,
                       const std::function<void(BlockWriter*)>& receipt,
                       OutputBatch* batch) {
  OutputFile file;
  if (int err = open_output_file(name, &file); err != 0) return err;
  BlockWriter out(file.fd);
  receipt(&out);
  if (int err = out.flush(); err != 0) {
    discard_output_file(&file);
    return err;
  }
  return add_to_batch(batch, &file);
}

}  // namespace

namespace {

// The receipt file name of the record of |node|, taken in |taken|, and
// whether it is the first of that name (records of one node share their
// file, which counts once). False for a node number too long to name a
// file, which is reported in its turn.
bool name_receipt(ReceiptRun* run, ReceiptNames* taken, const std::string& node,
                  std::string* name, bool* first_of_name) {
  if (node.size() > kLongestNamedNode) {
    // No file system takes a name that long: fail as creating the file
    // would, without building a name the size of the field.
    say_later(run, [name = receipt_file_name(
                        std::string_view(node).substr(0, kLongestNamedNode))] {
      report_error(name, ENAMETOOLONG);
    });
    return false;
  }
  *name = receipt_file_name(node);
  size_t names_before = taken->size();
  if (std::string unique = unique_receipt_name(taken, node, *name);
      unique != *name) {
    say_later(run, [node, name = *name, unique] {
      report_renamed_receipt(node, name, unique);
    });
    *name = std::move(unique);
  }
  *first_of_name = taken->size() > names_before;
  return true;
}

// Goes on after writing the receipt |name| of |record| to the batch: what
// failed (|err|) is said in its turn, or stops G; what was written is
// counted and, as the disk takes them, put in place.
void after_writing(ReceiptRun* run, const std::string& name, int err,
                   bool first_of_name, const node_record& record) {
  if (err != 0 && stops_receipts(err)) {
    // What was written before goes in place first, so that the count
    // is of the receipts there.
    commit_receipts(run);
    if (!run->stopped) report_stop(name, err, run->written);
    run->stopped = true;
  } else if (err != 0) {
    // This receipt only: go on with the next.
    if (first_of_name) run->failed_names.insert(name);
    say_later(run, [name, err] { report_error(name, err); });
  } else {
    ++run->added;
    run->pending.push_back({first_of_name, std::nullopt});
    if (run->kept != nullptr) run->pending.back().record = record;
    if (run->batch.full()) {
      commit_receipts(run);
    } else {
      commit_flushed_receipts(run);
    }
  }
}

// Writes a receipt per record of the database as it was when opened, and
// keeps the records written in |kept| when it is given.
ReceiptRun write_receipts(const std::vector<std::string>& template_lines,
                          std::string_view current_date, FILE* status,
                          ReceiptRecords* kept) {
  ReceiptRun run;
  run.kept = kept;
  int64_t size;
  size_t records = 0;
  FILE* db =
      open_measured_database(false, nullptr, &size, &run.node_width, &records);
  if (db == nullptr) return run;
  run.opened = true;
  LineReader in(db, size);
  node_record record;
  ReceiptNames taken(records);
  Progress progress(status, "Writing receipts", records);
  for (size_t done = 0; !run.stopped && read_record(in, &record);
       progress.update(++done)) {
    std::string name;
    bool first_of_name;
    if (!name_receipt(&run, &taken, record.node_number, &name,
                      &first_of_name)) {
      continue;
    }
    // A node's later record replaces its receipt: the earlier one goes
    // in place first.
    if (run.batch.holds_temp_of(name)) commit_receipts(&run);
    int err = write_receipt_file(
        name,
        [&](BlockWriter* out) {
          write_receipt(out, template_lines, record, current_date,
                        run.node_width);
        },
        &run.batch);
    after_writing(&run, name, err, first_of_name, record);
  }
  commit_receipts(&run);
  fclose(db);
  if (in.error() != 0) report_error(kDatabaseFile, in.error());
  progress.erase();
  return run;
}

}  // namespace

void generate_receipts(std::string_view current_date, const Settings& settings,
                       const NetmailConfirm& confirm) {
  // Settings that were refused post no netmail; the receipts are written
  // all the same.
  std::vector<std::string> template_lines;
  if (!read_template(&template_lines)) return;
  // A person at a terminal sees that a long run is at work; a pipe gets
  // nothing.
  FILE* status = is_terminal(stream_descriptor(stderr)) ? stderr : nullptr;
  ReceiptRecords kept;
  ReceiptRun run = write_receipts(template_lines, current_date, status,
                                  settings.netmail ? &kept : nullptr);
  if (!run.opened) return;
  // The database lock is not held from here on: the question may wait
  // for a person as long as it takes.
  size_t posted = 0;
  if (settings.netmail && !kept.records().empty()) {
    posted = mail_receipts(settings, kept.records(), template_lines,
                           current_date, run.node_width, confirm);
  }
  if (status == nullptr || run.stopped) return;
  std::string line = count_of(run.files, "receipt", "receipts") + " written";
  if (run.files != static_cast<size_t>(run.written)) {
    line += " for " +
            count_of(static_cast<size_t>(run.written), "record", "records");
  }
  if (settings.netmail) {
    line += ", " + group_digits(posted) + " sent as netmail to " +
            quoted_name(settings.netmail->directory);
  } else if (!settings.refused.empty()) {
    // Told at start-up, long since cleared from the screen.
    line += ", no netmail: " + settings.refused;
  }
  fprintf(status, "%s\n", line.c_str());
}
