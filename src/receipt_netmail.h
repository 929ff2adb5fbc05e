// Receipts as netmail: which nodes G posts its receipt to (a FidoNet
// address and, with a nodelist set, listed and not Down) and the posting
// into the netmail area.
#ifndef VEXLOR_RECEIPT_NETMAIL_H_
#define VEXLOR_RECEIPT_NETMAIL_H_

#include <stddef.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "settings.h"

// Whether to send |count| receipts as netmail.
using NetmailConfirm = std::function<bool(size_t count)>;

// Posts the receipt of each of |records| as netmail, as the [netmail] of
// |settings|, which must be set, says: to each node with an address that
// the nodelist of |settings|, when one is set and can be read, lists and
// not as Down, after |confirm|, when given, says yes. Returns how many
// were posted.
size_t mail_receipts(const Settings& settings,
                     const std::vector<node_record>& records,
                     const std::vector<std::string>& template_lines,
                     std::string_view current_date, size_t node_width,
                     const NetmailConfirm& confirm);

#endif  // VEXLOR_RECEIPT_NETMAIL_H_
