/*
 * Tests format_date with a fixed time zone, and main_menu by feeding a FakeConsole typed input and
 * searching the output it captured. format_date reads local time, so FormatDateTest sets TZ for
 * each test and puts back what was there before. Each main_menu case checks the exit status, where
 * 0 means no error was reported.
 */
#include "menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "test_util.h"

namespace {

class FormatDateTest : public ::testing::Test {
 protected:
  // tzset is what makes the new TZ reach local_time; setting the variable alone may leave the C
  // library using the old zone.
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz != nullptr) old_tz_ = tz;
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // Puts back the earlier TZ, or removes it if there was none, then calls tzset so later tests run
  // in the process's own zone.
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(FormatDateTest, PadsMonthAndDayToTwoDigits) {
  struct Case {
    time_t when;
    const char* date;
  } cases[] = {
      {1772712000, "2026-03-05"},  // 5 March 2026, 12:00 UTC
      {1767225599, "2025-12-31"},  // the last second of a year
      {1767225600, "2026-01-01"},  // the first second of the next
      {951782400, "2000-02-29"},   // a leap day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(format_date(c.when), c.date);
  }
}

TEST_F(FormatDateTest, UsesLocalTime) {
  // 23:30 UTC on 31 December is already the next year two hours east.
  setenv("TZ", "XST-2", 1);
  tzset();
  // 1767223800 is 1800 seconds before the 1767225600 that reads as 2026-01-01 in UTC. XST-2 adds
  // two hours, so 23:30 becomes 01:30 on the next day.
  EXPECT_EQ(format_date(1767223800), "2026-01-01");
}

class MainMenuTest : public TempDirTest {};

// Every command letter in both cases, and that nothing else is one.
TEST_F(MainMenuTest, DispatchesLettersInEitherCase) {
  struct Case {
    const char* input;
    const char* expected;  // a text the command's output must contain
  } cases[] = {
      {"a\n", "Add a user to the database ..."},
      {"A\n", "Add a user to the database ..."},
      {"c\n", "The computer things the date is "},
      {"C\n", "The computer things the date is "},
      {"d\n", "Inside dispaly_all_users()"},
      {"D\n", "Inside dispaly_all_users()"},
      {"t\n", "Node #        Sysop Name"},
      {"T\n", "Node #        Sysop Name"},
      {"r\n", "What node to delete? "},
      {"R\n", "What node to delete? "},
      {"m\n", "What node to modify? "},
      {"M\n", "What node to modify? "},
      {"x\n", "\nPlease press a key listed above.\n"},
      {"\n", "\nPlease press a key listed above.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FakeConsole fake(c.input);
    // No input here contains q, so each run ends at the end of input.
    EXPECT_EQ(main_menu(fake.console(), Settings{}), 0);
    EXPECT_NE(fake.output().find(c.expected), std::string::npos);
  }
}

TEST_F(MainMenuTest, QuitEndsTheRunBeforeLaterLines) {
  // Only the first character of a line is the command and the rest of the line is discarded, so
  // "quit" quits. The "t" that follows must never run.
  for (const char* input : {"q\nt\n", "Q\nt\n", "quit\nt\n"}) {
    SCOPED_TRACE(input);
    FakeConsole fake(input);
    EXPECT_EQ(main_menu(fake.console(), Settings{}), 0);
    EXPECT_EQ(fake.output().find("Node #"), std::string::npos);
  }
}

TEST_F(MainMenuTest, FileTableAndReceiptsWriteFilesNotScreen) {
  write_file("bill1.txt", "%address\r\n");
  write_file("node_db.dbt",
             "1:249/108\r\nBBS\r\nSysop\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
             "2026-01-01\r\n10\r\n");
  FakeConsole fake("f\ng\nq\n");
  EXPECT_EQ(main_menu(fake.console(), Settings{}), 0);
  EXPECT_TRUE(file_exists("table"));
  // The receipt for node 1:249/108 goes to 249108.txt, with %address replaced by the node's
  // address.
  EXPECT_EQ(read_file("249108.txt"), "1:249/108\r\n");
  EXPECT_EQ(fake.output().find("Node #"), std::string::npos);
}

TEST_F(MainMenuTest, ChangedDateShowsInTheNextMenu) {
  // Only the first word of the line after c becomes the date.
  FakeConsole fake("c\n2027-01-15 rest\nq\n");
  main_menu(fake.console(), Settings{});
  EXPECT_NE(fake.output().find("\n | Date: 2027-01-15       |"),
            std::string::npos);
  // The rest of the date line is discarded, not taken as a command.
  EXPECT_EQ(fake.output().find("Please press a key listed above."),
            std::string::npos);
  // current_date is global, so the changed date stays after main_menu returns.
  EXPECT_EQ(current_date, "2027-01-15");
}

}  // namespace
