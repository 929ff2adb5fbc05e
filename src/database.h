// The node database: a text file of records, eleven lines each, one field
// per line in the order of node_record. No header and no separators; new
// records go at the end.
#ifndef VEXLOR_DATABASE_H_
#define VEXLOR_DATABASE_H_

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "output_file.h"
#include "text_file.h"

// One billed node. Fields are free text, stored and loaded as typed.
struct node_record {
  std::string node_number;  // the FidoNet address; the key for R and M
  std::string bbs_name;
  std::string sysop_name;
  std::string phone_number;
  std::string street;
  std::string city;
  std::string province;
  std::string postal_code;
  std::string country;
  std::string date_paid;    // YYYY-MM-DD
  std::string amount_paid;  // dollars

  bool operator==(const node_record&) const = default;
};

// The fields in file order.
inline constexpr std::string node_record::*kRecordFields[] = {
    &node_record::node_number, &node_record::bbs_name,
    &node_record::sysop_name,  &node_record::phone_number,
    &node_record::street,      &node_record::city,
    &node_record::province,    &node_record::postal_code,
    &node_record::country,     &node_record::date_paid,
    &node_record::amount_paid,
};

// Reads the next record. Returns false when the file is at its end before
// the record's first byte. A record cut short by the end of the file is
// delivered with its missing fields empty.
bool read_record(LineReader& in, node_record* record);

// The place of |field| in kRecordFields.
constexpr size_t field_index(const std::string node_record::*field) {
  size_t i = 0;
  while (kRecordFields[i] != field) ++i;
  return i;
}

// The bit of |field| in a set of fields.
constexpr uint32_t field_bit(const std::string node_record::*field) {
  return 1u << field_index(field);
}

// Reads the next record as read_record() does, pointing fields[i] at the
// field kRecordFields[i] for each bit i set in |wanted|, for a caller that
// copies none of them: in the reader's buffer, valid until its next read,
// or in |*spare| for a record too large for that buffer.
bool read_record_fields(LineReader& in, uint32_t wanted,
                        std::string_view* fields, node_record* spare);

// Calls |visit| with the node number of each record of |in|, in file
// order, without keeping the other fields. Stops when |visit| returns
// false.
void for_each_node_number(LineReader& in,
                          const std::function<bool(std::string_view)>& visit);

// Writes the record as stored to |out|, each field followed by CR LF, from
// where it is, so that a huge field is never copied.
void write_record_as_stored(BlockWriter* out, const node_record& record);

// The record as stored, as a text.
std::string format_record(const node_record& record);

// Whether |stored|, the bytes of the lines |fields| as read, is exactly
// what write_record_as_stored() writes for them: every line ends in CR LF.
bool is_stored_as_written(const std::string_view* fields,
                          std::string_view stored);

// Sets the fields of |record| to |fields|, in file order.
void assign_record(node_record* record, const std::string_view* fields);

// Appends the record to the file |file_name|, on the disk when this
// returns. A last record cut short is first completed as read_record
// delivers it, so that this one starts on a record's first line. Returns 0
// or the errno of the failure, which leaves the file as it was.
int write_record(const char* file_name, const node_record& record);

// Appends |records|, records as format_record() gives them, to the file
// |file_name| in one write, as write_record() appends one.
int append_records(const char* file_name, std::string_view records);

// Appends records to a file a batch at a time, each batch on the disk
// before the next, for more records than one write should hold. The
// first batch starts on a record's first line, as write_record()'s
// record does.
class RecordAppender {
 public:
  // Opens the file |file_name|, creating it when missing. Returns 0 or
  // the failure.
  int open(const char* file_name);

  // Appends |records|, records as format_record() gives them. Returns 0
  // or the failure, after which the caller undoes the appends.
  int append(std::string_view records);

  // Ends the appends. Returns 0 or the failure.
  int close() { return file_.close(); }

  // Takes back every batch: the file is as it was before open().
  void undo() { file_.undo(); }

 private:
  FileAppender file_;
  std::string completion_;  // what the first batch starts with
};

// Opens the database for reading as it stands now, and sets |*size| to
// the bytes to read of it (LineReader(file, *size)): read no further, and
// no lock is needed while reading. Writers never change those bytes: Add
// appends after them (over a last byte 26, which is left out), and R and M
// put a new file in the database's place while this one stays open. The
// lock is held only while the file is opened and measured, so a copy that
// reads never keeps another one waiting. A missing database is an empty
// one: returns nullptr then, and also after reporting any other failure,
// which sets |*failed| when given. A database that is no plain file (a
// FIFO, a device) is such a failure.
FILE* open_database(int64_t* size, bool* failed = nullptr);

// How far record_start_from() has counted: the line feeds before |offset|.
struct LineCount {
  int64_t offset = 0;
  size_t feeds = 0;
};

// Sets |*at| to the offset of the first record of the open database |db|
// that starts at |near| or after it, reading no further than |size| (as
// open_database() sets it): |size| when none does. For readers of parts
// of the database at once. |count|, when given, is where a call for a
// smaller |near| stopped counting, and goes on from there, so that the
// starts of several parts count each line once. Returns 0 or the failure.
int record_start_from(FILE* db, int64_t size, int64_t near, int64_t* at,
                      LineCount* count = nullptr);

// A node number without the blanks (spaces and tabs) around it: they are
// no part of it, where it is typed and where it is stored.
std::string_view bare_node_number(std::string_view node_number);

// Whether the node number |node_number|, as stored, is |node|, a bare node
// number: the blanks around it aside.
bool is_node(std::string_view node_number, std::string_view node);

// The records of |in| whose node number is |node| (is_node()), in file
// order; of the others only the node number is looked at.
std::vector<node_record> find_node_records(LineReader& in,
                                           std::string_view node);

// Sets |*records| to the records of the node number |node| in the database
// as it stands, read as open_database() reads. A missing database has
// none. False after a failure, which is reported.
bool read_node_records(std::string_view node,
                       std::vector<node_record>* records);

// Whether this copy can change the database: write it, and with
// |rewrites| create files beside it (R and M), or without, create it when
// it is missing (A). A missing database passes for R and M, which have
// nothing to change then. Reports why not, in one line.
bool can_change_database(bool rewrites);

// Reports a line "vexlor: node_db.dbt: REASON; nothing was saved": the
// records a dialogue began with were changed by another copy meanwhile.
void report_changed_meanwhile();

#endif  // VEXLOR_DATABASE_H_
