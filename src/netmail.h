// Netmail: a stored message (*.msg) as FidoNet software reads it, and its
// posting into a netmail directory that a tosser may scan at any moment.
#ifndef VEXLOR_NETMAIL_H_
#define VEXLOR_NETMAIL_H_

#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>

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

// The first bytes of |text| that fit in |bytes|, never ending inside a
// UTF-8 character.
std::string_view cut_at_character(std::string_view text, size_t bytes);

// |when| in local time as the header has it: "17 Dec 26  09:30:00".
std::string message_date(time_t when);

// The message as stored: the 190-byte header, the kludge lines (INTL,
// TOPT and FMPT for points, MSGID, CHRS for text that is not ASCII), the
// text with its lines ending in CR, and a NUL.
std::string format_stored_message(const NetmailMessage& message);

// Posts messages into one netmail directory. Numbers go on from the
// highest N.msg there and the highwater mark a tosser keeps in 1.msg, and
// never below 2. Each message is written under a temporary name, flushed
// to the disk and then given its N.msg name, which is never taken from an
// existing file: on a clash the next number is tried.
class NetmailPoster {
 public:
  explicit NetmailPoster(std::string directory);
  NetmailPoster(const NetmailPoster&) = delete;
  NetmailPoster& operator=(const NetmailPoster&) = delete;

  // Reads the directory for the first free number. Returns 0 or the
  // failure.
  int open();

  // Posts |bytes| as the next message and sets |*number|. Returns 0 or
  // the failure, which leaves no file behind; |*path| names the file it
  // concerns.
  int post(std::string_view bytes, uint32_t* number, std::string* path);

 private:
  std::string beside(std::string_view name) const;
  int write_temp(std::string_view bytes, std::string* temp);
  uint32_t highwater_mark() const;

  std::string directory_;
  uint32_t next_ = 2;
  unsigned temp_count_ = 0;
};

// A number that no earlier run is likely to have started its MSGIDs
// from: each run takes serials from a random start, one by one, so two
// runs collide only when their ranges overlap.
uint32_t first_message_serial();

#endif  // VEXLOR_NETMAIL_H_
