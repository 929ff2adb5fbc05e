// How a failure is told: one line on stderr naming the file and the reason.

#include "errors.h"

#include <stdio.h>

#include "platform.h"
#include "text_file.h"
#include "utf8.h"

namespace {

int g_reported_errors = 0;

}  // namespace

const char* error_text(int err) {
  return err == kNotRegularFile ? "Not a regular file" : system_error_text(err);
}

std::string quoted_name(std::string_view name) {
  constexpr size_t kLongest = 80;  // bytes shown whole
  constexpr size_t kShown = 60;    // characters shown of a longer name
  size_t end = name.size();
  if (end > kLongest) {
    end = 0;
    // A name of few, wide characters may end first.
    for (size_t chars = 0; chars < kShown && end < name.size(); ++chars) {
      end += utf8_char_length(name, end);
    }
  }
  std::string text;
  for (char c : name.substr(0, end)) {
    // A line end or an escape sequence in a name must not garble the line.
    bool control = static_cast<unsigned char>(c) < 32 || c == 127;
    text += control ? '?' : c;
  }
  if (end < name.size()) text += "...";
  return text;
}

void report_error(std::string_view file, int err, std::string_view outcome) {
  ++g_reported_errors;
  std::string line = "vexlor: " + quoted_name(file) + ": " + error_text(err);
  if (!outcome.empty()) line += "; " + std::string(outcome);
  line += '\n';
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

void report_failure(std::string_view place, std::string_view reason) {
  ++g_reported_errors;
  std::string line =
      "vexlor: " + quoted_name(place) + ": " + std::string(reason) + "\n";
  fflush(stdout);
  fputs(line.c_str(), stderr);
}

int reported_error_count() { return g_reported_errors; }
