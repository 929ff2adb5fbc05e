#include "progress.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(ProgressTest, GroupsDigitsInThrees) {
  const struct {
    size_t count;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {41250, "41,250"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
  };
  for (const auto& c : kCases) EXPECT_EQ(group_digits(c.count), c.text);
}

TEST(ProgressTest, TextNamesDoneAndTotal) {
  EXPECT_EQ(progress_text("Writing receipts", 41250, 100000),
            "Writing receipts: 41,250 of 100,000");
}

using Clock = Progress::Clock;
using std::chrono::milliseconds;

// The updates of a piece of work: the items done, at a time after the
// start.
struct Update {
  size_t done;
  milliseconds at;
};

// What a Progress on |out| writes for |updates|, destroyed after them.
std::string shown_by(const std::vector<Update>& updates) {
  FILE* out = tmpfile();
  if (out == nullptr) return "(no temporary file)";
  const Clock::time_point start = Clock::now();
  {
    Progress progress(out, "Writing receipts", 3000, start);
    for (const Update& u : updates) progress.update(u.done, start + u.at);
  }
  std::string text;
  rewind(out);
  for (int c; (c = fgetc(out)) != EOF;) text += static_cast<char>(c);
  fclose(out);
  return text;
}

// The line comes once the work has taken half a second, is drawn again at
// most every tenth of one, and is erased at the end.
TEST(ProgressTest, DrawsTheLineOnceWorkIsSlowAndErasesIt) {
  const std::string kErase = "\r\033[K";
  const struct {
    const char* name;
    std::vector<Update> updates;
    std::string shown;
  } kCases[] = {
      {"quick work shows nothing",
       {{1, milliseconds(0)}, {2000, milliseconds(499)}},
       ""},
      {"at half a second",
       {{1, milliseconds(10)}, {2, milliseconds(500)}},
       kErase + "Writing receipts: 2 of 3,000" + kErase},
      {"not again within a tenth",
       {{1, milliseconds(600)}, {2, milliseconds(699)}, {3, milliseconds(700)}},
       kErase + "Writing receipts: 1 of 3,000" + kErase +
           "Writing receipts: 3 of 3,000" + kErase},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_by(c.updates), c.shown);
  }
}

// Without an output, nothing is written anywhere: not to standard output
// or standard error either, however slow the work.
TEST(ProgressTest, NothingWithoutAnOutput) {
  FILE* caught = tmpfile();
  ASSERT_NE(caught, nullptr);
  fflush(stdout);
  fflush(stderr);
  int saved_out = dup(1);
  int saved_err = dup(2);
  dup2(fileno(caught), 1);
  dup2(fileno(caught), 2);
  {
    const Clock::time_point start = Clock::now();
    Progress progress(nullptr, "Writing receipts", 2, start);
    progress.update(1, start + milliseconds(600));
    progress.update(2, start + milliseconds(5000));
    progress.erase();
  }
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  fseek(caught, 0, SEEK_END);
  EXPECT_EQ(ftell(caught), 0);
  fclose(caught);
}

}  // namespace
