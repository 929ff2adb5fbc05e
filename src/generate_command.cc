#include "generate_command.h"

#include <string>

namespace {

// Asks, on a terminal, whether to send |count| messages.
bool confirm_netmail(Console* console, size_t count) {
  if (console == nullptr || !console->editing()) return true;
  print(*console, "\nSend " + std::to_string(count) +
                      (count == 1 ? " receipt" : " receipts") +
                      " as netmail to their sysops? (y/N) ");
  std::string answer;
  if (!read_field_line(*console, &answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

NetmailConfirm netmail_question(Console& console) {
  return [&console](size_t count) { return confirm_netmail(&console, count); };
}
