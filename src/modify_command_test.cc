#include "modify_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "files.h"
#include "record_test_util.h"
#include "test_util.h"

namespace {

// The date R and M bill balances as of.
constexpr char kToday[] = "2026-03-05";

const node_record kA = stored("1:1/1", "25");

class ModifyTest : public TempDirTest {};

// On a terminal a field kept as it is stored is not checked: a record
// edited by hand, with a date and an amount the prompts would refuse,
// takes a payment with Enter at every field. A field typed anew is.
TEST_F(ModifyTest, BookingAPaymentKeepsFieldsAsStored) {
  node_record edited = kA;
  edited.date_paid = "1.1.2026";
  edited.amount_paid = "$10";  // reads as 0
  write_file(kDatabaseFile, database({edited}));
  std::string keys =
      edited.node_number + "\r" + std::string(10, '\r') + "5\r" + "\r";
  FakeConsole fake(keys, true);
  testing::internal::CaptureStderr();
  modify_record(fake.console(), kToday);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fake.output().find("Please type"), std::string::npos);
  node_record booked = edited;
  booked.amount_paid = "5";
  EXPECT_EQ(read_database(), std::vector<node_record>{booked});

  // Another date typed over the stored one is a new answer, and checked.
  keys = edited.node_number + "\r" + std::string(9, '\r') +
         "\x15"
         "2.1.2026\r"
         "\x15"
         "2026-01-01\r"
         "\r\r";
  FakeConsole retyped(keys, true);
  modify_record(retyped.console(), kToday);
  EXPECT_NE(retyped.output().find("Please type the date"), std::string::npos);
  booked.date_paid = "2026-01-01";
  EXPECT_EQ(read_database(), std::vector<node_record>{booked});
}

}  // namespace
