// The FidoNet nodelist as distributed each week: a text file of entries
// "keyword,number,system,location,sysop,phone,speed,flags...", with '_' for
// a space, ';' comment lines, CR LF line ends and a byte 26 at its end. Its
// first line carries a CRC-16 of everything after it.
//
// The list is read as a stream, by the program's one line reader, through
// one buffer of fixed size: a whole network of about 40,000 entries costs
// no more memory than a small one.
#ifndef VEXLOR_NODELIST_H_
#define VEXLOR_NODELIST_H_

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>

#include "fido_address.h"

// The keyword of an entry. A plain node has none.
enum class NodeStatus {
  kNode,
  kZone,
  kRegion,
  kHost,
  kHub,
  kPvt,
  kHold,
  kDown
};

// The keyword as the nodelist spells it; empty for a plain node.
std::string_view status_name(NodeStatus status);

// One entry. The texts have their '_' made spaces; they point into the
// reader's buffer and are valid only during the visit.
struct NodelistEntry {
  FidoAddress address;
  NodeStatus status = NodeStatus::kNode;
  std::string_view system_name;
  std::string_view location;
  std::string_view sysop;
  std::string_view phone;
};

// What reading a whole list found out about it.
struct NodelistCheck {
  bool has_crc = false;   // the first line ends in a number
  uint16_t stated = 0;    // that number
  uint16_t computed = 0;  // the CRC of what follows the first line
  bool ended = false;     // the byte 26 that ends a whole list was met
  size_t entries = 0;     // entries visited

  bool intact() const { return has_crc && stated == computed; }
};

// Calls |visit| with each entry of the nodelist |file|, read from its
// start, in the order of the file. Lines that are no entry (comments, empty
// lines, unknown keywords, bad numbers) are passed over. Stops when
// |visit| returns false, without a whole |*check| then. Returns 0 or the
// errno of a failed read.
// The CRC is taken as if every line ended in CR LF, as the list is
// distributed, so a list whose line ends a text tool made LF is intact.
int read_nodelist(FILE* file,
                  const std::function<bool(const NodelistEntry&)>& visit,
                  NodelistCheck* check);

// The CRC-16 of the nodelist: CCITT polynomial 0x1021, starting at 0.
uint16_t nodelist_crc(uint16_t crc, std::string_view bytes);

// The date in a nodelist's first line, ";A FidoNet Nodelist for Friday,
// May 2, 2014 -- Day number 122 : 51213", as yyyymmdd; 0 when it has none.
int nodelist_date(std::string_view first_line);

// The file that the setting |name| stands for: |name| itself when it
// exists; for a name without an extension such as /fido/nodelist/NODELIST
// that does not, the NODELIST.ddd in its directory whose first line gives
// the latest date. Returns 0 or the failure (ENOENT when there is none).
int resolve_nodelist(const std::string& name, std::string* file);

// Resolves |name| and calls |visit| with each of its entries, as
// read_nodelist() does. Reports a failure in one line naming the file,
// with "; |outcome|" after it when given, and a list whose CRC does not
// match its first line in one notice: it still serves. A file without a
// single entry (empty, a list with its line ends lost, anything else) is
// no nodelist: a failure, "FILE: no nodelist entries". Returns false on a
// failure. |*resolved|, when given, is set to the file read.
bool scan_nodelist(const std::string& name,
                   const std::function<bool(const NodelistEntry&)>& visit,
                   std::string* resolved = nullptr,
                   std::string_view outcome = {});

#endif  // VEXLOR_NODELIST_H_
