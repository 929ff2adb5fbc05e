#include "progress.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>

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

// What a Progress on a file wrote, after |work| ran with it.
template <typename Work>
std::string shown_by(Work work) {
  FILE* out = tmpfile();
  if (out == nullptr) return "(no temporary file)";
  {
    Progress progress(out, "Writing receipts", 2);
    work(progress);
  }
  std::string text;
  rewind(out);
  for (int c; (c = fgetc(out)) != EOF;) text += static_cast<char>(c);
  fclose(out);
  return text;
}

TEST(ProgressTest, QuickWorkShowsNothing) {
  EXPECT_EQ(shown_by([](Progress& p) {
              p.update(1);
              p.update(2);
            }),
            "");
}

TEST(ProgressTest, SlowWorkDrawsTheLineAndErasesIt) {
  EXPECT_EQ(shown_by([](Progress& p) {
              std::this_thread::sleep_for(std::chrono::milliseconds(600));
              p.update(1);
            }),
            "\r\033[KWriting receipts: 1 of 2\r\033[K");
}

TEST(ProgressTest, NothingWithoutAnOutput) {
  Progress progress(nullptr, "Writing receipts", 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  progress.update(1);  // must not write anywhere
}

}  // namespace
