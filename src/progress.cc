// A line on the terminal that tells how far a long command has got.

#include "progress.h"

namespace {

constexpr auto kFirstAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Back to the start of the line and erase it.
constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

std::string group_digits(size_t count) {
  std::string digits = std::to_string(count);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string count_of(size_t n, const char* one, const char* many) {
  return group_digits(n) + " " + (n == 1 ? one : many);
}

std::string progress_text(std::string_view label, size_t done, size_t total) {
  return std::string(label) + ": " + group_digits(done) + " of " +
         group_digits(total);
}

Progress::Progress(FILE* out, std::string label, size_t total,
                   Clock::time_point start)
    : out_(out),
      label_(std::move(label)),
      total_(total),
      next_(start + kFirstAfter) {}

Progress::~Progress() { erase(); }

void Progress::erase() {
  if (drawn_) fputs(kEraseLine, out_);
  drawn_ = false;
}

void Progress::update(size_t done, Clock::time_point now) {
  if (out_ == nullptr) return;
  if (now < next_) return;
  next_ = now + kRedrawEvery;
  if (!drawn_) fflush(stdout);  // what the command printed comes first
  drawn_ = true;
  fprintf(out_, "%s%s", kEraseLine,
          progress_text(label_, done, total_).c_str());
  fflush(out_);
}
