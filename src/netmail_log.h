// netmail.log: the messages G posted, one line each, so that no bill goes
// out twice for one date. Each line reads "DATE NODE NUMBER MSGID" and
// ends in CR LF: the date the bills are as of, the node's address, the
// number of its N.msg and the message's MSGID, for example
// "2026-03-05 2:5020/189 7 2:5020/0 0badcafe". A line is appended and
// flushed to the disk as soon as its message is in place.
//
// A power cut can leave the last line cut short. A line that is not a
// whole entry, that one or any other, names no node; the next entry
// starts a line of its own.
#ifndef VEXLOR_NETMAIL_LOG_H_
#define VEXLOR_NETMAIL_LOG_H_

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "fido_address.h"

// The log of one working directory, open while a G reads or adds to it.
// Copies of the program take turns at it: readers share it, a G that
// posts has it alone, from its first message to its last.
class NetmailLog {
 public:
  NetmailLog() = default;
  ~NetmailLog() { close(); }
  NetmailLog(const NetmailLog&) = delete;
  NetmailLog& operator=(const NetmailLog&) = delete;

  // Opens the log |path| to read it, waiting while a copy posts. ENOENT
  // when there is none. Returns 0 or the failure.
  int open_to_read(const std::string& path);

  // Opens the log |path| to add to it, creating it when it is missing,
  // and waits until no other copy reads or posts. Returns 0 or the
  // failure.
  int open_to_post(const std::string& path);

  // Sets |*sent| to the addresses (address_key()) posted to for |date|,
  // sorted, each once. Returns 0 or the failure of a read.
  int read_sent(std::string_view date, std::vector<uint64_t>* sent);

  // Adds the line of a message posted to |to| as |number|.msg with the
  // MSGID |msgid|, for the bills as of |date|, and flushes it to the
  // disk. Returns 0 or the failure, which leaves the log as it was.
  int record(std::string_view date, const FidoAddress& to, uint32_t number,
             std::string_view msgid);

  // Lets other copies at the log again.
  void close();

  // The log's path, as open_to_read() or open_to_post() was given it.
  const std::string& path() const { return path_; }

 private:
  int open_locked(const std::string& path, unsigned flags, bool exclusive);

  std::string path_;
  FILE* stream_ = nullptr;  // for reading; its descriptor carries the lock
  int fd_ = -1;
  int64_t size_ = 0;          // where the next line goes
  bool created_ = false;      // this run made the file: its name needs a flush
  bool checked_end_ = false;  // a torn last line has been ended
};

// The line of a message in the log, without its line end.
std::string netmail_log_line(std::string_view date, const FidoAddress& to,
                             uint32_t number, std::string_view msgid);

// Reads |line|, without its line end, as an entry: sets |*date| and |*to|.
// False for a line that is no whole entry.
bool parse_netmail_log_line(std::string_view line, std::string_view* date,
                            FidoAddress* to);

#endif  // VEXLOR_NETMAIL_LOG_H_
