// Netmail: a stored message (*.msg) as FidoNet software reads it, and its
// posting into a netmail directory that a tosser may scan at any moment.
#ifndef VEXLOR_NETMAIL_H_
#define VEXLOR_NETMAIL_H_

#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "fido_address.h"

inline constexpr uint16_t kAttributePrivate = 0x0001;
inline constexpr uint16_t kAttributeLocal = 0x0100;

// The header's fields hold at most this many bytes before their NUL.
inline constexpr size_t kNameBytes = 35;
inline constexpr size_t kSubjectBytes = 71;
inline constexpr size_t kHeaderBytes = 190;

struct NetmailMessage {
  FidoAddress from;
  FidoAddress to;
  std::string from_name;
  std::string to_name;
  std::string subject;
  time_t written = 0;
  uint16_t attributes = kAttributePrivate | kAttributeLocal;
  uint32_t serial = 0;    // of the MSGID, unique per message
  std::string_view text;  // lines ending in CR LF or LF
};

// |when| in local time as the header has it: "17 Dec 26  09:30:00".
std::string message_date(time_t when);

// The message's MSGID: its origin address and its serial, "2:5020/0
// 0badcafe".
std::string message_id(const NetmailMessage& message);

// The message as stored: the 190-byte header, the kludge lines (INTL,
// TOPT and FMPT for points, MSGID, CHRS for text that is not ASCII), the
// text with its lines ending in CR, and a NUL.
std::string format_stored_message(const NetmailMessage& message);

// Posts messages into one netmail directory. Numbers go on from the
// highest number a tosser counts there (a name of decimal digits and
// ".msg", in any letter case, leading zeros and all) and the highwater mark
// it keeps in 1.msg, and never below 2. Each message is written under a
// temporary name, vexlor.PID.N.tmp, flushed to the disk and then given its
// N.msg name, which is never taken from an existing file: on a clash the
// next number is tried.
class NetmailPoster {
 public:
  explicit NetmailPoster(std::string directory);
  NetmailPoster(const NetmailPoster&) = delete;
  NetmailPoster& operator=(const NetmailPoster&) = delete;

  // Reads the directory for the first free number, and removes the
  // temporary names that runs of the program cut short left there (see
  // leftover_kept()). Returns 0 or the failure; |*path| names the file it
  // concerns. A 1.msg that is no plain file (a FIFO, a device) fails with
  // kNotRegularFile: it is never waited on. A message number above
  // 999,999,999 fails with EOVERFLOW: there is no room to go on from it.
  int open(std::string* path);

  // Posts |bytes| as the next message and sets |*number|. Returns 0 or
  // the failure, which leaves no file behind; |*path| names the file it
  // concerns.
  int post(std::string_view bytes, uint32_t* number, std::string* path);

  // A temporary name that open() found left by a run cut short and could
  // not remove, and why: empty when there was none.
  const std::string& leftover_kept() const { return leftover_kept_; }
  int leftover_error() const { return leftover_error_; }

 private:
  std::string beside(std::string_view name) const;
  int write_temp(std::string_view bytes, std::string* temp);
  int highwater_mark(uint32_t* mark) const;
  void remove_leftovers(const std::vector<std::string>& names);

  std::string directory_;
  uint64_t next_ = 2;
  unsigned temp_count_ = 0;
  std::string leftover_kept_;
  int leftover_error_ = 0;
};

// Whether |name| is a temporary name a poster gives a message; sets
// |*pid| to the process ID in it.
bool is_poster_temp_name(std::string_view name, int* pid);

// A number that no earlier run is likely to have started its MSGIDs
// from: each run takes serials from a random start, one by one, so two
// runs collide only when their ranges overlap.
uint32_t first_message_serial();

#endif  // VEXLOR_NETMAIL_H_
