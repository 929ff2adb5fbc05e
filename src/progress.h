// A line on the terminal that tells how far a long command has got.
#ifndef VEXLOR_PROGRESS_H_
#define VEXLOR_PROGRESS_H_

#include <stdio.h>

#include <chrono>
#include <string>
#include <string_view>

// |count| with a comma between groups of three digits: 41,250.
std::string group_digits(size_t count);

// |n| as group_digits() writes it and the word for one or for many of it:
// "1 receipt", "41,250 receipts".
std::string count_of(size_t n, const char* one, const char* many);

// "Writing receipts: 41,250 of 100,000" for |label| "Writing receipts".
std::string progress_text(std::string_view label, size_t done, size_t total);

// Shows "|label|: done of total" on |out| once the work has taken longer
// than about half a second, rewriting the line in place at most ten times
// a second, and erases it when destroyed. With |out| null nothing is shown:
// the line is for a person at a terminal, not for a pipe or a file.
// The times are the clock's unless a caller (a test) gives its own.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(FILE* out, std::string label, size_t total,
           Clock::time_point start = Clock::now());
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Records that |done| items are finished at |now|.
  void update(size_t done, Clock::time_point now = Clock::now());

  // Erases the line, if it was drawn, before the command says more.
  void erase();

 private:
  FILE* out_;
  std::string label_;
  size_t total_;
  Clock::time_point next_;  // when the line may be drawn next
  bool drawn_ = false;
};

#endif  // VEXLOR_PROGRESS_H_
