#include "change_date_command.h"

#include <gtest/gtest.h>

#include <string>

#include "answer_checks.h"
#include "test_util.h"

namespace {

TEST(ChangeDateTest, ReadsOneWord) {
  static const struct {
    const char* name;
    bool editing;  // typed at a terminal
    std::string input;
    const char* expected_date;
    bool rejected;          // the word is no date: the date line follows
    const char* next_line;  // after the rest of the line is discarded
  } kCases[] = {
      {"empty lines skipped", false, "\n\n   \t\n  2025-01-01\nnext\n",
       "2025-01-01", false, "next"},
      {"rest of the line", false, "2025-01-01 rest of line\nnext\n",
       "2025-01-01", false, "next"},
      {"other white space", false, "\v\f\r2025-02-02\r\nnext\n", "2025-02-02",
       false, "next"},
      {"no line end", false, "2025-02-02", "2025-02-02", false, nullptr},
      // A word that is no date leaves the date in force as it was.
      {"slashes", false, "2025/06/01\nnext\n", "2024-03-15", true, "next"},
      {"day first", false, "17.12.2026\nnext\n", "2024-03-15", true, "next"},
      {"a letter", false, "q\nnext\n", "2024-03-15", true, "next"},
      {"no such day", false, "2026-02-29\n", "2024-03-15", true, nullptr},
      {"long word", false, "2025-01-01T12:00:00+02:00\n", "2024-03-15", true,
       nullptr},
      {"utf-8", false, "M\xc3\xa4rz\n", "2024-03-15", true, nullptr},
      // The end of input leaves the date as it was.
      {"end of input", false, "", "2024-03-15", false, nullptr},
      {"only white space", false, "\n  \n\t\n", "2024-03-15", false, nullptr},
      // On a terminal Enter alone keeps the date and ends the command.
      {"terminal, Enter keeps it", true, "\nnext\n", "2024-03-15", false,
       "next"},
      {"terminal, white space keeps it", true, "  \nnext\n", "2024-03-15",
       false, "next"},
      {"terminal, a date", true, " 2025-01-01 rest\nnext\n", "2025-01-01",
       false, "next"},
      {"terminal, no date", true, "q\nnext\n", "2024-03-15", true, "next"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake(c.input, c.editing);
    std::string date = "2024-03-15";
    change_date(fake.console(), &date);
    EXPECT_EQ(c.expected_date, date);
    std::string output = fake.output();
    std::string prompt =
        "\nThe computer things the date is 2024-03-15.\n"
        "\nPlease enter the current date: ";
    EXPECT_EQ(output.substr(0, prompt.size()), prompt);
    // Through a pipe nothing is echoed: the bytes are exact.
    if (!c.editing) {
      EXPECT_EQ(output, prompt + (c.rejected ? kDateAgain : ""));
    } else if (c.rejected) {
      EXPECT_TRUE(output.ends_with(kDateAgain)) << output;
    } else {
      EXPECT_EQ(output.find("Please type"), std::string::npos) << output;
    }
    fake.console().discard();
    std::string line;
    if (c.next_line != nullptr) {
      EXPECT_TRUE(read_field_line(fake.console(), &line));
      EXPECT_EQ(c.next_line, line);
    } else {
      EXPECT_FALSE(read_field_line(fake.console(), &line));
    }
  }
}

TEST(ChangeDateTest, PromptShowsTheCurrentWordWhole) {
  FakeConsole fake("2025-06-01\n");
  std::string date = "2024-03-15T10:11:12-long";
  change_date(fake.console(), &date);
  EXPECT_EQ(
      "\nThe computer things the date is 2024-03-15T10:11:12-long.\n"
      "\nPlease enter the current date: ",
      fake.output());
  EXPECT_EQ("2025-06-01", date);
}

}  // namespace
