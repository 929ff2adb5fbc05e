// Menu command G's dialogue: what a person at a terminal is asked before
// the receipts go out as netmail.
#ifndef VEXLOR_GENERATE_COMMAND_H_
#define VEXLOR_GENERATE_COMMAND_H_

#include "console.h"
#include "receipts.h"

// What G asks |console| before it posts netmail, for generate_receipts():
// on a terminal, whether to send bills again that were sent for the date
// already, and whether to send them; through a pipe it asks nothing.
NetmailQuestions netmail_questions(Console& console);

#endif  // VEXLOR_GENERATE_COMMAND_H_
