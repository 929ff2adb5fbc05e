#include "rewrite.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "add_command.h"
#include "modify_command.h"
#include "record_prompts.h"
#include "record_test_util.h"
#include "remove_command.h"
#include "test_util.h"

namespace {

// The date R and M bill balances as of.
constexpr char kToday[] = "2026-03-05";

// The record as typed in the entry dialogue, before the old amount is added.
node_record typed(const std::string& node, const std::string& amount) {
  node_record r;
  r.node_number = node;
  r.bbs_name = "New BBS";
  r.sysop_name = " New Sysop ";
  r.phone_number = "";
  r.street = "2 Side St";
  r.city = "Shelbyville";
  r.province = "QC";
  r.postal_code = "H0H 0H0";
  r.country = "Canada";
  r.date_paid = "2024-06-01";
  r.amount_paid = amount;
  return r;
}

std::string answers(const node_record& r) {
  std::string text;
  for (auto field : kRecordFields) text += r.*field + "\n";
  return text;
}

node_record with_amount(node_record r, const std::string& amount) {
  r.amount_paid = amount;
  return r;
}

const std::vector<std::string> kAfterRewrite = {kBackupFile, kDatabaseFile};

const char kDeletePrompt[] = "\nWhat node to delete? ";
const char kDeleted[] = "Found Record and deleting ...\n";
const char kModifyPrompt[] = "\nWhat node to modify? ";

std::string repeat(const std::string& text, int n) {
  std::string out;
  while (n-- > 0) out += text;
  return out;
}

enum Command { kRemove, kModify };

struct RewriteCase {
  const char* name;
  Command command;
  std::vector<node_record> before;
  std::string input;
  std::string output;
  std::vector<node_record> after;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

const node_record kA = stored("1:1/1", "25");
const node_record kB = stored("2:2/2", "25");
const node_record kC = stored("3:3/3", "25");
const node_record kA2 = stored("1:1/1", "7", " again");

std::vector<RewriteCase> rewrite_cases() {
  std::string del = std::string(kDeletePrompt);
  std::string mod = std::string(kModifyPrompt);
  return {
      {"RemoveOneOfThree",
       kRemove,
       {kA, kB, kC},
       "2:2/2\n",
       del + kDeleted,
       {kA, kC}},
      {"RemoveDuplicatedNode",
       kRemove,
       {kA, kB, kA2},
       "1:1/1\n",
       del + repeat(kDeleted, 2),
       {kB}},
      {"RemoveOnlyRecord", kRemove, {kA}, "1:1/1\n", del + kDeleted, {}},
      // Blanks around a node number are no part of it; all else is.
      {"RemoveMatchesTheTextBlanksAside",
       kRemove,
       {stored("1:1/10", "1"), kA, stored(" 1:1/1", "2"),
        stored("1:1/1\t", "3"), stored("a:1/1", "4"), stored("1:1/ 1", "5")},
       " 1:1/1 \n",
       del + repeat(kDeleted, 3),
       {stored("1:1/10", "1"), stored("a:1/1", "4"), stored("1:1/ 1", "5")}},
      {"RemoveEmptyNodeNumber",
       kRemove,
       {stored("", "1"), kA},
       "\n",
       del + kDeleted,
       {kA}},
      {"Modify25Plus10",
       kModify,
       {kA, kB, kC},
       "2:2/2\n" + answers(typed("2:2/2", "10")),
       mod + kEntryDialogue,
       {kA, typed("2:2/2", "35"), kC}},
      {"Modify25Plus100",
       kModify,
       {kB},
       "2:2/2\n" + answers(typed("2:2/2", "100")),
       mod + kEntryDialogue,
       {typed("2:2/2", "125")}},
      {"ModifyDecimalsWithoutBinaryNoise",
       kModify,
       {with_amount(kB, "0.1")},
       "2:2/2\n" + answers(typed("2:2/2", "0.2")),
       mod + kEntryDialogue,
       {typed("2:2/2", "0.3")}},
      {"ModifyOldTwoDigitAmount",
       kModify,
       {with_amount(kB, "3.5e+01")},
       "2:2/2\n" + answers(typed("2:2/2", "10")),
       mod + kEntryDialogue,
       {typed("2:2/2", "45")}},
      {"ModifyEmptyOldAmount",
       kModify,
       {with_amount(kB, "")},
       "2:2/2\n" + answers(typed("2:2/2", "12.5")),
       mod + kEntryDialogue,
       {typed("2:2/2", "12.5")}},
      {"ModifyChangedNodeKeepsPlace",
       kModify,
       {kA, kB, kC},
       "2:2/2\n" + answers(typed("7:7/7", "0")),
       mod + kEntryDialogue,
       {kA, typed("7:7/7", "25"), kC}},
      {"ModifyDuplicatedNodeInFileOrder",
       kModify,
       {kA, kB, kA2},
       "1:1/1\n" + answers(typed("1:1/1", "1")) + answers(typed("5:5/5", "2")),
       mod + repeat(kEntryDialogue, 2),
       {typed("1:1/1", "26"), kB, typed("5:5/5", "9")}},
  };
}

class RewriteCaseTest : public TempDirTest,
                        public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteCaseTest, RewritesDatabase) {
  const RewriteCase& c = GetParam();
  const std::string old_bytes = database(c.before);
  write_file(kDatabaseFile, old_bytes);
  FakeConsole fake(c.input);
  testing::internal::CaptureStderr();
  if (c.command == kRemove) {
    remove_user(fake.console(), kToday);
  } else {
    modify_record(fake.console(), kToday);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fake.output(), c.output);
  EXPECT_EQ(read_database(), c.after);
  EXPECT_EQ(read_file(kDatabaseFile), database(c.after));
  EXPECT_EQ(read_file(kBackupFile), old_bytes);
  EXPECT_EQ(directory_entries(), kAfterRewrite);
}

INSTANTIATE_TEST_SUITE_P(Commands, RewriteCaseTest,
                         ::testing::ValuesIn(rewrite_cases()),
                         [](const auto& info) { return info.param.name; });

class RewriteTest : public TempDirTest {};

// Remove copies the records it keeps as they lie in the file when they
// are stored as written, and writes the others anew: either way every
// kept record comes out as written, whatever line ends it was read with.
TEST_F(RewriteTest, KeptRecordsComeOutAsWritten) {
  const std::string a = database({kA});
  const std::string b = database({kB});
  const std::string c = database({kC});
  auto lf_only = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const node_record big = stored("9:9/9", std::string(100000, 'b'), "Big");
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"AsWritten", a + b + c},
      {"LineFeedsOnly", lf_only(a) + lf_only(b) + lf_only(c)},
      {"OneLineFeedInAKeptRecord",
       a.substr(0, 10) + lf_only(a.substr(10, 12)) + a.substr(22) + b + c},
      {"CrInsideAField", database({with_amount(kA, "1\r")}) + b + c},
      {"LastRecordCutShort", a + b + c.substr(0, 20)},
      {"LastLineWithoutLineEnd", a + b + c.substr(0, c.size() - 2)},
      {"EndOfFileMark", a + b + c + "\x1a"},
      {"RecordLargerThanTheBuffer", a + database({big}) + b + c},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    write_file(kDatabaseFile, test.bytes);
    std::vector<node_record> kept;
    for (const node_record& record : read_database()) {
      if (record.node_number != kB.node_number) kept.push_back(record);
    }
    FakeConsole fake("2:2/2\n");
    remove_user(fake.console(), kToday);
    std::string after = read_file(kDatabaseFile);
    ASSERT_EQ(after.size(), database(kept).size());
    EXPECT_TRUE(after == database(kept));
    EXPECT_TRUE(read_file(kBackupFile) == test.bytes);
  }
}

TEST_F(RewriteTest, StaleRewriteFileIsDiscarded) {
  write_file(kDatabaseFile, database({kA, kB, kC}));
  write_file(kRewriteFile, database({kC}) + "junk\r\n");
  FakeConsole fake("2:2/2\n");
  remove_user(fake.console(), kToday);
  EXPECT_EQ(read_file(kDatabaseFile), database({kA, kC}));
  EXPECT_EQ(directory_entries(), kAfterRewrite);
}

TEST_F(RewriteTest, NoMatchTouchesNoFile) {
  struct Case {
    const char* name;
    std::optional<std::string> database;  // nullopt: none
  } cases[] = {
      {"other nodes", database({kA, kB})},
      {"empty", ""},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    for (Command command : {kRemove, kModify}) {
      SCOPED_TRACE(std::string(c.name) +
                   (command == kRemove ? ", remove" : ", modify"));
      if (c.database) write_file(kDatabaseFile, *c.database);
      write_file(kBackupFile, "the last real change");
      FakeConsole fake("9:9/9\n" + answers(typed("9:9/9", "10")));
      if (command == kRemove) {
        remove_user(fake.console(), kToday);
      } else {
        modify_record(fake.console(), kToday);
      }
      EXPECT_EQ(fake.output(), std::string(command == kRemove ? kDeletePrompt
                                                              : kModifyPrompt) +
                                   kNoSuchNode);
      if (c.database) {
        EXPECT_EQ(read_file(kDatabaseFile), *c.database);
      }
      EXPECT_EQ(
          directory_entries(),
          c.database ? kAfterRewrite : std::vector<std::string>{kBackupFile});
      EXPECT_EQ(read_file(kBackupFile), "the last real change");
      unlink(kDatabaseFile);
    }
  }
}

TEST_F(RewriteTest, EndOfInputChangesNoFile) {
  const std::string old_bytes = database({kA, kB, kA2});
  const std::string full = answers(typed("1:1/1", "10"));
  struct {
    const char* name;
    Command command;
    std::string input;
  } cases[] = {
      {"at the node to delete", kRemove, ""},
      {"at the node to modify", kModify, ""},
      {"in the first dialogue", kModify, "1:1/1\nNew BBS\nSomeone\n"},
      {"at the amount", kModify, "1:1/1\n" + full.substr(0, full.rfind("10"))},
      {"in the second dialogue", kModify, "1:1/1\n" + full + "1:1/1\nX\n"},
      {"by Ctrl-Z", kModify,
       "1:1/1\nNew\x1a"
       "BBS\n" +
           full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kDatabaseFile, old_bytes);
    write_file(kBackupFile, "earlier backup\r\n");
    FakeConsole fake(c.input);
    if (c.command == kRemove) {
      remove_user(fake.console(), kToday);
    } else {
      modify_record(fake.console(), kToday);
    }
    EXPECT_EQ(read_file(kDatabaseFile), old_bytes);
    EXPECT_EQ(read_file(kBackupFile), "earlier backup\r\n");
    EXPECT_EQ(directory_entries(), kAfterRewrite);
  }
}

// Removes a record from a database of mode |mode| under umask 022 and
// checks that the database and its backup both have that mode.
void expect_mode_kept(mode_t mode) {
  SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
  write_file(kDatabaseFile, database({kA, kB}));
  ASSERT_EQ(chmod(kDatabaseFile, mode), 0);
  unlink(kBackupFile);
  FakeConsole fake("1:1/1\n");
  // The result must not depend on the umask the tests run under.
  mode_t old_umask = umask(022);
  remove_user(fake.console(), kToday);
  umask(old_umask);
  EXPECT_EQ(read_file(kDatabaseFile), database({kB}));
  struct stat st;
  ASSERT_EQ(stat(kBackupFile, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode);
  ASSERT_EQ(stat(kDatabaseFile, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode);
}

TEST_F(RewriteTest, KeepsFileMode) {
  for (mode_t mode : {0600, 0640, 0644}) expect_mode_kept(mode);
}

// A database its owner made read-only: root may write any file, and the
// rewrite keeps the mode; anyone else is told so in one line, and the
// database stays as it was, mode and all, with nothing beside it.
TEST_F(RewriteTest, ReadOnlyDatabaseIsRewrittenOnlyByThoseWhoMayWriteIt) {
  if (geteuid() == 0) {
    expect_mode_kept(0444);
    return;
  }
  const std::string old_bytes = database({kA, kB});
  write_file(kDatabaseFile, old_bytes);
  ASSERT_EQ(chmod(kDatabaseFile, 0444), 0);
  FakeConsole fake("1:1/1\n");
  testing::internal::CaptureStderr();
  remove_user(fake.console(), kToday);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexlor: node_db.dbt: Permission denied; the database was left "
            "unchanged\n");
  EXPECT_EQ(read_file(kDatabaseFile), old_bytes);
  struct stat st;
  ASSERT_EQ(stat(kDatabaseFile, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(directory_entries(), std::vector<std::string>{kDatabaseFile});
}

TEST_F(RewriteTest, KeepsModeBitsTheUmaskWouldClear) {
  for (mode_t mode : {0660, 0666}) expect_mode_kept(mode);
}

// Records are written in blocks of about 128 KiB: a database of several
// blocks, its records of many lengths, must come through whole and in
// order, the last block included.
TEST_F(RewriteTest, RemoveFromDatabaseOfSeveralBlocks) {
  std::vector<node_record> records, kept;
  for (int i = 0; records.size() < 30000; ++i) {
    // One node's records in every block.
    std::string node = i % 1000 == 7 ? "2:7" : "2:" + std::to_string(i);
    node_record r =
        stored(node, std::to_string(i % 97), std::string(i % 40, 'x'));
    records.push_back(r);
    if (node != "2:7") kept.push_back(r);
  }
  const std::string before = database(records);
  ASSERT_GT(before.size(), 3u << 20);
  write_file(kDatabaseFile, before);
  EXPECT_EQ(rewrite_node("2:7", nullptr,
                         [](node_record*) { return RecordAction::kDrop; }),
            NodeRewrite::kDone);
  std::string after = read_file(kDatabaseFile);
  // Compare sizes first: a mismatch of megabytes would flood the log.
  ASSERT_EQ(after.size(), database(kept).size());
  EXPECT_TRUE(after == database(kept));
  EXPECT_TRUE(read_file(kBackupFile) == before);
}

// The backup is the old database's own file where it can have a second
// name, a copy where not: either way it keeps the old bytes, and an Add
// after the rewrite appends to the new database alone.
TEST_F(RewriteTest, BackupIsTheOldDatabaseAndAddLeavesItAlone) {
  const std::string old_bytes = database({kA, kB, kC});
  write_file(kDatabaseFile, old_bytes);
  struct stat old_file;
  ASSERT_EQ(stat(kDatabaseFile, &old_file), 0);
  FakeConsole remove("2:2/2\n");
  remove_user(remove.console(), kToday);
  struct stat backup;
  ASSERT_EQ(stat(kBackupFile, &backup), 0);
#ifdef VEXLOR_HAVE_LINK
  EXPECT_EQ(backup.st_ino, old_file.st_ino) << "the old file itself";
#else
  EXPECT_NE(backup.st_ino, old_file.st_ino) << "a copy";
#endif
  EXPECT_EQ(backup.st_nlink, 1u) << "no other name to write it through";

  FakeConsole add(answers(kA2));
  add_user(add.console());
  EXPECT_EQ(read_database(), (std::vector<node_record>{kA, kC, kA2}));
  EXPECT_EQ(read_file(kBackupFile), old_bytes);
  EXPECT_EQ(directory_entries(), kAfterRewrite);
}

// What a run killed in the middle of a rewrite can leave beside the
// database: the next rewrite clears it away and keeps the right backup.
TEST_F(RewriteTest, LeftoversOfAnInterruptedRewriteAreCleared) {
  const std::string old_bytes = database({kA, kB, kC});
  const struct {
    const char* name;
    const char* file;
    const char* link_to;  // a second name of the database; null: a file
  } cases[] = {
      {"a half copy", kBackupTempFile, nullptr},
      {"the database linked as the temporary backup", kBackupTempFile,
       kDatabaseFile},
      // Killed between putting the backup in place and the new database.
      {"the database linked as its backup", kBackupFile, kDatabaseFile},
      // Killed while the earlier backup was set aside, where names cannot
      // be swapped.
      {"the earlier backup set aside", kBackupAsideFile, kBackupFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kDatabaseFile, old_bytes);
    write_file(kBackupFile, "earlier backup\r\n");
    if (c.link_to != nullptr) {
      unlink(c.file);
      ASSERT_EQ(link(c.link_to, c.file), 0);
    } else {
      write_file(c.file, "half");
    }
    FakeConsole fake("2:2/2\n");
    remove_user(fake.console(), kToday);
    EXPECT_EQ(read_file(kDatabaseFile), database({kA, kC}));
    EXPECT_EQ(read_file(kBackupFile), old_bytes);
    EXPECT_EQ(directory_entries(), kAfterRewrite);
  }
}

// Every record of the node goes through the edit and is written as it
// leaves it; the others are copied as they were.
TEST_F(RewriteTest, EditedRecordsAreStored) {
  node_record a2 = kA;
  a2.bbs_name = "Second record";
  const std::string before = database({kA, kB, a2});
  write_file(kDatabaseFile, before);
  EXPECT_EQ(rewrite_node(kA.node_number, nullptr,
                         [](node_record* record) {
                           record->city += "!";
                           return RecordAction::kKeep;
                         }),
            NodeRewrite::kDone);
  node_record a = kA;
  a.city += "!";
  a2.city += "!";
  EXPECT_EQ(read_database(), (std::vector<node_record>{a, kB, a2}));
  EXPECT_EQ(read_file(kBackupFile), before);
}

}  // namespace
