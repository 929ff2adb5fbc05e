// Receipts as netmail: which nodes G posts a bill to, and the posting into
// the netmail area. A node is its address, however its records write it:
// it gets one message, with the rows of all its records. It gets none when
// it has no FidoNet address, when it is this system's own address, when the
// nodelist set does not list it or lists it as Down, and, unless a person
// says otherwise, when netmail.log says it was sent its bill for the date
// already.
#ifndef VEXLOR_RECEIPT_NETMAIL_H_
#define VEXLOR_RECEIPT_NETMAIL_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "node_groups.h"
#include "settings.h"

// What G asks a person before it posts; through a pipe it asks nothing.
struct NetmailQuestions {
  // Whether to send again the |repeats| of the |count| bills that were
  // sent as netmail for |date| already. Without it, they are not.
  std::function<bool(size_t repeats, size_t count, std::string_view date)>
      send_again;
  // Whether to send |count| receipts as netmail. Without it, they are.
  std::function<bool(size_t count)> confirm;
};

// The database as G read it: the first |size| bytes of |db|; which of its
// records share a node; and which records' receipts are in place (a node
// whose receipt failed gets no netmail).
struct BilledRecords {
  FILE* db = nullptr;
  int64_t size = 0;
  const NodeGroups* groups = nullptr;
  const std::vector<bool>* written = nullptr;
};

// Posts the receipt of each node of |billed| as netmail, as the [netmail]
// of |settings|, which must be set, says, after |ask|, and records each
// message in netmail.log beside the database. With a nodelist set, none
// goes out when the list cannot be read. Returns how many were posted.
size_t mail_receipts(const Settings& settings, const BilledRecords& billed,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     const NetmailQuestions& ask);

#endif  // VEXLOR_RECEIPT_NETMAIL_H_
