// Menu command G's dialogue: the one question a person at a terminal is
// asked before the receipts go out as netmail.
#ifndef VEXLOR_GENERATE_COMMAND_H_
#define VEXLOR_GENERATE_COMMAND_H_

#include "console.h"
#include "receipts.h"

// What G asks |console| before it posts netmail, for generate_receipts():
// on a terminal, whether to send them; through a pipe it sends.
NetmailConfirm netmail_question(Console& console);

#endif  // VEXLOR_GENERATE_COMMAND_H_
