#include "record_prompts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "test_util.h"

// Shows a mismatched record field by field.
static void PrintTo(const node_record& record, std::ostream* os) {
  *os << "{";
  for (auto field : kRecordFields) {
    *os << testing::PrintToString(record.*field) << ",";
  }
  *os << "}";
}

namespace {

node_record make_record(const std::array<std::string, 11>& fields) {
  node_record record;
  for (size_t i = 0; i < fields.size(); ++i) {
    record.*kRecordFields[i] = fields[i];
  }
  return record;
}

// A record whose fields all differ, so that a field out of place shows.
node_record sample(const std::string& node) {
  return make_record({node, "BBS " + node, "Sysop " + node, "555-0100",
                      "1 Main St", "Springfield", "ON", "K1A 0B1", "Canada",
                      "2024-03-15", "25"});
}

class RecordPromptsTest : public TempDirTest {};

TEST_F(RecordPromptsTest, PromptRecordAsksEveryFieldInOrder) {
  FakeConsole fake("n\n\n  spaced  \n4\n5\n6\n7\n8\n9\n2026-12-10\n11\nnext\n");
  node_record record = sample("old");
  ASSERT_TRUE(prompt_record(fake.console(), &record));
  EXPECT_EQ(fake.output(), kEntryDialogue);
  EXPECT_EQ(record, make_record({"n", "", "  spaced  ", "4", "5", "6", "7", "8",
                                 "9", "2026-12-10", "11"}));
  // The dialogue takes eleven lines and no more.
  std::string rest;
  EXPECT_TRUE(read_field_line(fake.console(), &rest));
  EXPECT_EQ(rest, "next");
}

}  // namespace
