// How a failure is told: one line on stderr, "vexlor: FILE: REASON", and a
// count of them for the exit status.
#ifndef VEXLOR_ERRORS_H_
#define VEXLOR_ERRORS_H_

#include <string>
#include <string_view>

// The reason |err| (an errno value or kNotRegularFile) gives in a message.
const char* error_text(int err);

// |name| as a message quotes it: on one line, and cut to a readable length.
std::string quoted_name(std::string_view name);

// Reports a failed operation on |file| in one line on stderr:
// "vexlor: FILE: REASON", followed by "; OUTCOME" when |outcome| is given.
void report_error(std::string_view file, int err,
                  std::string_view outcome = {});

// Reports a failure in one line on stderr: "vexlor: PLACE: REASON", where
// |place| names the file, and the line when there is one ("FILE:LINE").
void report_failure(std::string_view place, std::string_view reason);

// How many errors report_error and report_failure have reported so far.
int reported_error_count();

#endif  // VEXLOR_ERRORS_H_
