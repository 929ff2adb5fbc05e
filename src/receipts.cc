// Receipts: one text file per node, made from the template by G.

#include "receipts.h"

#include <errno.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "billing.h"
#include "errors.h"
#include "files.h"
#include "node_groups.h"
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
    bool first_of_name;             // the first receipt of its file name
    std::vector<uint32_t> records;  // the records it bills, by their place
  };
  std::deque<Pending> pending;
  // The records whose receipt is in place, by their place in the database.
  std::vector<bool> records_written;
  // Node numbers of several records, until their last: the receipt's
  // name and the rows of the records before.
  struct Group {
    bool named = false;  // false for a node number too long for a name
    std::string name;
    bool first_of_name = false;
    std::vector<KeptRow> rows;
    std::vector<uint32_t> records;
  };
  std::unordered_map<std::string, Group> groups;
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
    run->written += static_cast<int>(pending.records.size());
    if (pending.first_of_name || run->failed_names.erase(file.target) != 0) {
      ++run->files;
    }
    for (uint32_t record : pending.records) {
      run->records_written[record] = true;
    }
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

// Goes on after writing the receipt |name| of |records| to the batch: what
// failed (|err|) is said in its turn, or stops G; what was written is
// counted and, as the disk takes them, put in place.
void after_writing(ReceiptRun* run, const std::string& name, int err,
                   bool first_of_name, std::vector<uint32_t> records) {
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
    run->pending.push_back({first_of_name, std::move(records)});
    if (run->batch.full()) {
      commit_receipts(run);
    } else {
      commit_flushed_receipts(run);
    }
  }
}

// Writes the receipt of |record|, the last of its node number, to the
// batch, with the rows of |earlier| records before its own.
void write_receipt_of(ReceiptRun* run,
                      const std::vector<std::string>& template_lines,
                      std::string_view current_date, const std::string& name,
                      bool first_of_name, const node_record& record,
                      std::span<const KeptRow> earlier,
                      std::vector<uint32_t> records) {
  // A node's receipt from an earlier run of the same name goes in place
  // first.
  if (run->batch.holds_temp_of(name)) commit_receipts(run);
  int err = write_receipt_file(
      name,
      [&](BlockWriter* out) {
        write_receipt(out, template_lines, record, current_date,
                      run->node_width, earlier);
      },
      &run->batch);
  after_writing(run, name, err, first_of_name, std::move(records));
}

// Takes the record |index| of a node number that several records have:
// names its receipt at the first, keeps its row until the last, and
// writes the receipt, with every row, at the last.
void take_grouped_record(ReceiptRun* run, ReceiptNames* taken,
                         const std::vector<std::string>& template_lines,
                         std::string_view current_date, uint32_t records,
                         const node_record& record, uint32_t index) {
  ReceiptRun::Group& group = run->groups[record.node_number];
  if (group.records.empty()) {
    group.named = name_receipt(run, taken, record.node_number, &group.name,
                               &group.first_of_name);
  }
  group.records.push_back(index);
  if (group.records.size() < records) {
    if (group.named) group.rows.emplace_back(record);
    return;
  }
  ReceiptRun::Group done = std::move(group);
  run->groups.erase(record.node_number);
  if (done.named) {
    write_receipt_of(run, template_lines, current_date, done.name,
                     done.first_of_name, record, done.rows,
                     std::move(done.records));
  }
}

// Writes a receipt per node number of the first |size| bytes of |db|, the
// database as it was when opened: one receipt for the records of a node
// number, at the last of them.
ReceiptRun write_receipts(FILE* db, int64_t size, size_t records,
                          const NodeGroups& groups,
                          const std::vector<std::string>& template_lines,
                          std::string_view current_date, FILE* status,
                          size_t node_width) {
  ReceiptRun run;
  run.node_width = node_width;
  run.records_written.assign(records, false);
  LineReader in(db, size);
  node_record record;
  ReceiptNames taken(records);
  Progress progress(status, "Writing receipts", records);
  for (uint32_t index = 0; !run.stopped && read_record(in, &record);
       progress.update(++index)) {
    if (index >= records) break;  // more than the first pass counted
    if (uint32_t count = groups.records_of_text(record.node_number);
        count > 1) {
      take_grouped_record(&run, &taken, template_lines, current_date, count,
                          record, index);
      continue;
    }
    std::string name;
    bool first_of_name;
    if (!name_receipt(&run, &taken, record.node_number, &name,
                      &first_of_name)) {
      continue;
    }
    write_receipt_of(&run, template_lines, current_date, name, first_of_name,
                     record, {}, {index});
  }
  commit_receipts(&run);
  if (in.error() != 0) report_error(kDatabaseFile, in.error());
  progress.erase();
  return run;
}

}  // namespace

void generate_receipts(std::string_view current_date, const Settings& settings,
                       const NetmailQuestions& ask) {
  // Settings that were refused post no netmail; the receipts are written
  // all the same.
  std::vector<std::string> template_lines;
  if (!read_template(&template_lines)) return;
  // A person at a terminal sees that a long run is at work; a pipe gets
  // nothing.
  FILE* status = is_terminal(stream_descriptor(stderr)) ? stderr : nullptr;
  int64_t size;
  size_t records = 0;
  size_t node_width = kNodeColumnWidth;
  FILE* db =
      open_measured_database(false, nullptr, &size, &node_width, &records);
  if (db == nullptr) return;
  // The database lock is not held from here on: the question may wait
  // for a person as long as it takes.
  NodeGroups groups;
  if (int err = groups.read(db, size, settings.netmail.has_value()); err != 0) {
    fclose(db);
    report_error(kDatabaseFile, err);
    return;
  }
  ReceiptRun run = write_receipts(db, size, records, groups, template_lines,
                                  current_date, status, node_width);
  size_t posted = 0;
  if (settings.netmail && run.written > 0) {
    posted = mail_receipts(settings, {db, size, &groups, &run.records_written},
                           template_lines, current_date, node_width, ask);
  }
  fclose(db);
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
