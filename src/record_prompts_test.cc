/*
 * Feeds prompt_record eleven answers plus a spare line through a fake console, then checks the
 * printed dialogue and the record the answers replace. It also checks that the spare line is left
 * unread.
 */
#include "record_prompts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "record_test_util.h"
#include "test_util.h"

namespace {

class RecordPromptsTest : public TempDirTest {};

TEST_F(RecordPromptsTest, PromptRecordAsksEveryFieldInOrder) {
  FakeConsole fake("n\n\n  spaced  \n4\n5\n6\n7\n8\n9\n2026-12-10\n11\nnext\n");
  node_record record = sample("old");
  ASSERT_TRUE(prompt_record(fake.console(), &record));
  EXPECT_EQ(fake.output(), kEntryDialogue);
  // The empty BBS answer is kept, and "  spaced  " keeps its blanks, since only the node number is
  // trimmed.
  EXPECT_EQ(record, make_record({"n", "", "  spaced  ", "4", "5", "6", "7", "8",
                                 "9", "2026-12-10", "11"}));
  // The dialogue takes eleven lines and no more.
  std::string rest;
  EXPECT_TRUE(read_field_line(fake.console(), &rest));
  EXPECT_EQ(rest, "next");
}

}  // namespace
