// Menu command G's dialogue: what a terminal is asked before netmail goes out.

#include "generate_command.h"

#include <string>

#include "progress.h"

namespace {

// Asks a y/N question; Enter, or the end of input, is no.
bool ask_yes_or_no(Console* console, const std::string& question) {
  print(*console, "\n" + question + " (y/N) ");
  std::string answer;
  if (!read_field_line(*console, &answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Asks whether to send |count| messages.
bool confirm_netmail(Console* console, size_t count) {
  return ask_yes_or_no(console, "Send " + std::to_string(count) +
                                    (count == 1 ? " receipt" : " receipts") +
                                    " as netmail to their sysops?");
}

// Asks whether to send again the |repeats| of |count| bills that went out
// for |date| already.
bool send_again(Console* console, size_t repeats, size_t count,
                std::string_view date) {
  std::string when =
      " sent as netmail for " + std::string(date) + " already. Send ";
  if (count == 1) {
    return ask_yes_or_no(console, "This bill was" + when + "it again?");
  }
  return ask_yes_or_no(
      console, group_digits(repeats) + " of these " + group_digits(count) +
                   " bills " + (repeats == 1 ? "was" : "were") + when +
                   (repeats == 1 ? "it" : "those") + " again?");
}

}  // namespace

NetmailQuestions netmail_questions(Console& console) {
  if (!console.editing()) return {};
  return {
      [&console](size_t repeats, size_t count, std::string_view date) {
        return send_again(&console, repeats, count, date);
      },
      [&console](size_t count) { return confirm_netmail(&console, count); }};
}
