/*
 * Checks menu command D against databases written into a temporary directory: a missing or empty
 * one gives only the trace line, and each record is printed as labelled lines followed by the
 * key-wait prompt. A FakeConsole supplies the input and captures what is printed. The prompt
 * follows every record, the last included, which is the path display_all_users takes when input is
 * not a terminal.
 */
#include "display_command.h"

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "test_util.h"

namespace {

// One record as stored: eleven fields, each ended by CR LF; the eleventh, the amount paid, is not
// among the lines the listing prints.
const char kStored[] =
    "1:153/7\r\nThe BBS\r\nJo Sysop\r\n555-0100\r\n1 Main St\r\n"
    "Springfield\r\nON\r\nK1A 0B1\r\nCanada\r\n2024-03-15\r\n25\r\n";

class DisplayTest : public TempDirTest {};

// display_all_users prints this after trying to open the database and before checking the result,
// so it appears even when there is no database.
const char kTrace[] = "Inside dispaly_all_users()\n";
const char kKeyWait[] = "Please press a key to continue ...\n";

// A missing database is no error: stderr stays empty, and no file appears in the directory, so the
// listing does not create one.
TEST_F(DisplayTest, MissingDatabaseShowsTraceOnly) {
  FakeConsole fake("");
  testing::internal::CaptureStderr();
  display_all_users(fake.console());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fake.output(), kTrace);
  EXPECT_TRUE(directory_entries().empty());
}

TEST_F(DisplayTest, EmptyDatabaseShowsTraceOnly) {
  write_file(kDatabaseFile, "");
  FakeConsole fake("");
  display_all_users(fake.console());
  EXPECT_EQ(fake.output(), kTrace);
}

TEST_F(DisplayTest, ShowsOneRecord) {
  write_file(kDatabaseFile, kStored);
  FakeConsole fake("");
  display_all_users(fake.console());
  // Ten lines, not eleven: the amount paid "25" in kStored is never shown.
  EXPECT_EQ(fake.output(), std::string(kTrace) +
                               "    Node #: 1:153/7\n"
                               "  BBS Name: The BBS\n"
                               "     Sysop: Jo Sysop\n"
                               "   Phone #: 555-0100\n"
                               "   Address: 1 Main St\n"
                               "            Springfield\n"
                               "            ON\n"
                               "            K1A 0B1\n"
                               "            Canada\n"
                               " Date paid: 2024-03-15\n" +
                               kKeyWait);
}

// The second record's sysop " Bo " keeps its blanks in the listing, and the first record's empty
// phone number still prints its label with nothing after it.
TEST_F(DisplayTest, ShowsEveryRecordWithKeyWaitAfterEach) {
  write_file(kDatabaseFile,
             "1:1/1\r\nOne\r\nAl\r\n\r\nS1\r\nC1\r\nP1\r\nZ1\r\nK1\r\n"
             "2020-01-01\r\n1\r\n"
             "2:2/2\r\nTwo\r\n Bo \r\n222\r\nS2\r\nC2\r\nP2\r\nZ2\r\nK2\r\n"
             "2020-02-02\r\n2\r\n");
  // The key that ends the first wait stays pending for the menu.
  FakeConsole fake("t\n");
  display_all_users(fake.console());
  EXPECT_EQ(fake.output(), std::string(kTrace) +
                               "    Node #: 1:1/1\n"
                               "  BBS Name: One\n"
                               "     Sysop: Al\n"
                               "   Phone #: \n"
                               "   Address: S1\n"
                               "            C1\n"
                               "            P1\n"
                               "            Z1\n"
                               "            K1\n"
                               " Date paid: 2020-01-01\n" +
                               kKeyWait +
                               "    Node #: 2:2/2\n"
                               "  BBS Name: Two\n"
                               "     Sysop:  Bo \n"
                               "   Phone #: 222\n"
                               "   Address: S2\n"
                               "            C2\n"
                               "            P2\n"
                               "            Z2\n"
                               "            K2\n"
                               " Date paid: 2020-02-02\n" +
                               kKeyWait);
  EXPECT_EQ(fake.console().get_char(), 't');
}
}  // namespace
