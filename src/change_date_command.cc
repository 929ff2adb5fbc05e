// Menu command C: the dialogue that changes the date the run bills as of.

#include "change_date_command.h"

#include <utility>

#include "answer_checks.h"

namespace {

bool is_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first word of the next line, for a terminal: an empty line gives
// none. False when input ends first.
bool read_word_of_line(Console& console, std::string* word) {
  std::string line;
  if (!read_field_line(console, &line)) return false;
  size_t start = 0;
  while (start < line.size() && is_white(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !is_white(line[end])) ++end;
  *word = line.substr(start, end - start);
  return true;
}

// The next word of the input, white space and line ends skipped first, as
// a script types it. The white space after the word stays with the rest
// of the line, which the menu discards. False when input ends first.
bool read_next_word(Console& console, std::string* word) {
  int c;
  do {
    c = console.get_char();
  } while (c != EOF && is_white(c));
  if (c == EOF) return false;
  word->clear();
  while (c != EOF && !is_white(c)) {
    *word += static_cast<char>(c);
    c = console.get_char();
  }
  return true;
}

}  // namespace

void change_date(Console& console, std::string* current_date) {
  print(console, "\nThe computer things the date is " +
                     console.shown(*current_date) + ".\n");
  print(console, "\nPlease enter the current date: ");
  std::string word;
  if (console.editing()) {
    // On a terminal, Enter alone keeps the date.
    if (!read_word_of_line(console, &word) || word.empty()) return;
  } else if (!read_next_word(console, &word)) {
    return;
  }
  if (!is_calendar_date(word)) {
    print(console, kDateAgain);
    return;
  }
  *current_date = std::move(word);
}
