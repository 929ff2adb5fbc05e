// The program driven through pipes: exact bytes on stdout and on disk.
//
// With stdin from a pipe nothing is echoed and every key wait returns at
// once, because the next byte of the script is already pending.

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process.h"
#include "screens.h"

namespace {

using Record = std::array<std::string_view, 11>;

// A record as the database stores it.
std::string stored(const Record& record) {
  // Each field is followed by CR LF and nothing else, so a record is always eleven lines; an empty
  // field, such as kBart's phone, is a bare CR LF that still takes its line.
  std::string text;
  for (std::string_view field : record) {
    text += field;
    text += "\r\n";
  }
  return text;
}

// The answers that type |record| at the eleven prompts.
std::string typed(const Record& record) {
  // Each answer ends in a bare LF, as a script line does; an empty field becomes an empty line,
  // which the program takes as an empty answer.
  std::string text;
  for (std::string_view field : record) {
    text += field;
    text += '\n';
  }
  return text;
}

// Display all users' ten lines for |record|.
std::string listing(const Record& r) {
  // Field 10, the amount, is never shown. The five address fields, 4 to 8, each get a line of
  // their own, indented to line up under the "Address:" label.
  return "    Node #: " + std::string(r[0]) +
         "\n  BBS Name: " + std::string(r[1]) +
         "\n     Sysop: " + std::string(r[2]) +
         "\n   Phone #: " + std::string(r[3]) +
         "\n   Address: " + std::string(r[4]) + "\n            " +
         std::string(r[5]) + "\n            " + std::string(r[6]) +
         "\n            " + std::string(r[7]) + "\n            " +
         std::string(r[8]) + "\n Date paid: " + std::string(r[9]) + "\n";
}

// Paid for January, its March row shows $ 10.00: the 20 paid less 5 for each of the two months
// from January to March.
const Record kAnn = {"1:249/108", "Wall BBS",   "Ann Smith", "613-555-0101",
                     "12 Elm St", "Ottawa",     "ON",        "K1A 0B1",
                     "Canada",    "2026-01-31", "20"};
// The sysop name is UTF-8 of 11 characters in 13 bytes. The table pads it by characters, with 11
// plus 12 blanks before the date, so it lines up with the ASCII names. Paid in December 2025, its
// balance counts months across the year end: 12.5 less 3 times 5 gives -2.50 in March.
const Record kJoerg = {"2:5020/1234",
                       "Moscow Line",
                       "J\xC3\xB6rg M\xC3\xBCller",
                       "+7 495 555 0000",
                       "Tverskaya 1",
                       "Moscow",
                       "MO",
                       "125009",
                       "Russia",
                       "2025-12-01",
                       "12.5"};
// A node number of 16 characters, which widens the node column, and a
// sysop name longer than its column; paid ahead.
const Record kBart = {"1:123/4567890123",
                      "Long Node BBS",
                      "Bartholomew Fitzgerald-Smythe",
                      "",
                      " spaced street ",
                      "Halifax",
                      "NS",
                      "B3H",
                      "Canada",
                      "2026-06-05",
                      "0"};
// Paid in the month of the program's date, so its March balance is the amount itself, 1234.50,
// which fills all seven places after the dollar sign.
const Record kMax = {"1:1/1", "Max BBS", "Max", "1",          "2",     "3",
                     "4",     "5",       "6",   "2026-03-28", "1234.5"};

// The rows of kAnn, kJoerg, kBart and kMax on 2026-03-05, under
// table_header(16).
const std::string kRowsInMarch =
    "1:249/108           Ann Smith              2026-01-31  $ 10.00\n"
    "2:5020/1234         J\xC3\xB6rg M\xC3\xBCller            2025-12-01  "
    "$ -2.50\n"
    "1:123/4567890123    Bartholomew Fitzger    2026-06-05  $ 15.00\n"
    "1:1/1               Max                    2026-03-28  $1234.50\n";

// Runs the program in |dir| on |input|; it must end by itself, with status
// 0 and nothing on stderr or, when |errors_expected|, with status 1 after
// reporting them.
PipeResult run_in(const TempDir& dir, std::string_view input,
                  bool errors_expected = false) {
  PipeResult result = run_piped(dir.path(), input);
  EXPECT_EQ(result.failure, "");
  // Only status 1 is accepted when errors are reported, and only 0 otherwise.
  EXPECT_TRUE(exited_with(result.status, errors_expected ? 1 : 0));
  // stderr must be empty exactly when no errors are expected; when this fails, whatever stderr
  // holds is printed.
  EXPECT_EQ(result.err.empty(), !errors_expected) << result.err;
  return result;
}

// Every test gets its own TempDir as the program's working directory, and the helpers below read
// and write files only inside it.
class PipeTest : public ::testing::Test {
 protected:
  PipeResult run(std::string_view input, bool errors_expected = false) {
    return run_in(dir_, input, errors_expected);
  }

  std::string contents(std::string_view name) {
    // A missing file reads as "<no such file>", so it fails a comparison with any expected
    // content, the empty one included.
    return read_file(dir_.file(name)).value_or("<no such file>");
  }
  void put(std::string_view name, std::string_view bytes) {
    write_file(dir_.file(name), bytes);
  }
  // A sorted set of names, so comparisons ignore the order in which the directory lists them.
  std::set<std::string> files() { return list_dir(dir_.path()); }

  TempDir dir_;
};

TEST_F(PipeTest, StartUpAndMenuThenEndOfInputQuits) {
  // End of input at the first command prompt quits without output of its own, and nothing is
  // created in the directory.
  PipeResult result = run("");
  EXPECT_EQ(result.out, kStartup + menu());
  EXPECT_TRUE(files().empty());
}

TEST_F(PipeTest, MenuRowsAreAllAsWideWithATenCharacterDate) {
  // Past the startup text, the key wait and the clear-screen escape, what is left of the output of
  // "q" is the menu box.
  std::string box = run("q\n").out.substr(kStartup.size() + kKeyWait.size() +
                                          std::string_view("\033[2J").size());
  // Fourteen rows, each after a line feed; the last ends in the prompt.
  ASSERT_EQ(box.front(), '\n');
  size_t rows = 0;
  // Rows are cut at each LF, starting after the leading one, and the last row runs to the end. If
  // the box ended in an LF, one more empty row would be counted and compared with the prompt, so
  // the prompt must be the last bytes.
  for (size_t begin = 1, end; begin <= box.size(); begin = end + 1) {
    end = box.find('\n', begin);
    if (end == std::string::npos) end = box.size();
    std::string row = box.substr(begin, end - begin);
    ++rows;
    if (end == box.size()) {
      EXPECT_EQ(row, " +--[Command (ACDTQ)]-----+: ");
    } else {
      // row.size() counts bytes: every row before the prompt is exactly 27 bytes, the date row
      // included.
      EXPECT_EQ(row.size(), 27u) << "row \"" << row << "\"";
    }
  }
  EXPECT_EQ(rows, 14u);
  // The date row is 9 bytes of " | Date: ", the 10-character date, 7 blanks and the border: 9 + 10
  // + 7 + 1 = 27.
  EXPECT_NE(box.find("\n | Date: 2026-03-05       |\n"), std::string::npos);
}

TEST_F(PipeTest, ScriptOfUnknownTableEmptyAndQuit) {
  // An empty line is an unknown command, just as "x" is. T on no database prints only the header,
  // and Q prints nothing.
  PipeResult result = run("x\nt\n\nq\n");
  EXPECT_EQ(result.out, kStartup + menu() + kUnknown + menu() + kTableHeader +
                            menu() + kUnknown + menu());
}

TEST_F(PipeTest, RestOfTheCommandLineIsDiscarded) {
  // "able" would otherwise run Add, and "q" would not quit.
  PipeResult result = run("table\nq\n");
  // Only the first character of a command line counts, so "table" runs T.
  EXPECT_EQ(result.out, kStartup + menu() + kTableHeader + menu());
}

TEST_F(PipeTest, EndOfInputAfterACommandQuits) {
  // A last command without its LF is still run, and the end of input after it quits as Q would.
  EXPECT_EQ(run("x\n").out, kStartup + menu() + kUnknown + menu());
  EXPECT_EQ(run("x").out, kStartup + menu() + kUnknown + menu());
}

TEST_F(PipeTest, ByteTwentySixEndsInput) {
  struct Case {
    std::string_view input;
    std::string output;
  } cases[] = {
      // Nothing after the byte 26 is read: no Table.
      {std::string_view("x\n\x1at\nq\n"), kUnknown + menu()},
      // What comes before it on its line is still delivered.
      {std::string_view("t\x1ax\nq\n"), kTableHeader + menu()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The byte 26 ends input even in mid-line. In the first case the "t" after it is never read;
    // in the second the "t" before it runs, and "x" and the rest are gone.
    EXPECT_EQ(run(c.input).out, kStartup + menu() + c.output);
  }
}

TEST_F(PipeTest, ChangeDateRefusesAWordThatIsNoDate) {
  // The whole line is refused as one answer and the date prompt is not repeated. The menu comes
  // back with the old date, and the text after the blank is not read as a command.
  PipeResult result = run("C\nWednesday,5-March-2026 ignored\nq\n");
  EXPECT_EQ(result.out,
            kStartup + menu() +
                "\nThe computer things the date is 2026-03-05.\n"
                "\nPlease enter the current date: "
                "Please type the date as YYYY-MM-DD, such as 2026-12-17.\n" +
                menu("2026-03-05"));
}

TEST_F(PipeTest, ChangeDateSkipsEmptyLinesAndDiscardsTheRest) {
  // The empty line and the line of blanks are skipped while the prompt waits. The first word of
  // the third line is the date, and " t x" after it is dropped, so no Table runs before the second
  // C.
  PipeResult result = run("c\n\n \t\n  2026-07-01 t x\nc\n2027-01-02\nq\n");
  EXPECT_EQ(result.out, kStartup + menu() +
                            "\nThe computer things the date is 2026-03-05.\n"
                            "\nPlease enter the current date: " +
                            menu("2026-07-01") +
                            "\nThe computer things the date is 2026-07-01.\n"
                            "\nPlease enter the current date: " +
                            menu("2027-01-02"));
}

TEST_F(PipeTest, AddAsksElevenFieldsAndStoresThemAsTyped) {
  // Blanks around the BBS name, an empty phone and a UTF-8 name all pass and are stored unchanged.
  const Record added = {
      "1:249/108",  "  Wall BBS  ", "J\xC3\xB6rg M\xC3\xBCller",
      "",           "12 Elm St",    "Ottawa",
      "ON",         "K1A 0B1",      "Canada",
      "2026-03-05", "20.50"};
  PipeResult result = run("a\n" + typed(added) + "q\n");
  EXPECT_EQ(result.out, kStartup + menu() + kPrompts + menu());
  // The empty phone becomes a bare CR LF between the sysop and street lines.
  EXPECT_EQ(contents("node_db.dbt"),
            "1:249/108\r\n  Wall BBS  \r\nJ\xC3\xB6rg M\xC3\xBCller\r\n\r\n"
            "12 Elm St\r\nOttawa\r\nON\r\nK1A 0B1\r\nCanada\r\n2026-03-05\r\n"
            "20.50\r\n");
  // Add leaves no backup or other file beside the database.
  EXPECT_EQ(files(), std::set<std::string>{"node_db.dbt"});
}

// The labels of the entry dialogue, in file order.
const char* const kLabels[] = {
    "  Fido node #: ", "     BBS name: ", "Name of sysop: ", "      Phone #: ",
    "       Street: ", "         City: ", "     Province: ", "  Postal Code: ",
    "      Country: ", "    Date paid: ", "  Amount Paid: ",
};

// Each of these lines is printed once per refused answer, just before the same label is shown
// again.
const char kDateAgain[] =
    "Please type the date as YYYY-MM-DD, such as 2026-12-17.\n";
const char kAmountAgain[] =
    "Please type an amount in dollars, such as 25 or 12.50.\n";
const char kNodeAgain[] = "Please type the node number.\n";

// The node number, the date paid and the amount are checked where they are
// typed: an answer that fails gets its line and the same label again, and
// the next line is the new answer. Answers that pass are stored as typed.
TEST_F(PipeTest, AddChecksNodeDateAndAmountWhereTyped) {
  // Indexes into Record and kLabels: field 0 is the node, 9 the date paid and 10 the amount.
  constexpr size_t kNode = 0, kDate = 9, kAmount = 10;
  struct Case {
    size_t field;
    std::string_view answer;
    const char* again;  // nullptr: the answer passes
  } cases[] = {
      {kNode, "", kNodeAgain},
      {kNode, " ", kNodeAgain},
      {kNode, "\t ", kNodeAgain},
      {kDate, "2024-02-29", nullptr},
      {kDate, "1900-01-01", nullptr},
      {kDate, "9999-12-31", nullptr},
      {kDate, "2026-02-29", kDateAgain},
      {kDate, "2026-04-31", kDateAgain},
      {kDate, "1899-12-31", kDateAgain},
      {kDate, "2026-13-01", kDateAgain},
      {kDate, "17.12.2026", kDateAgain},
      {kDate, "2026/12/17", kDateAgain},
      {kDate, "2026-12-7", kDateAgain},
      {kDate, " 2026-12-17", kDateAgain},
      {kDate, "2026-12-17 ", kDateAgain},
      {kDate, "q", kDateAgain},
      {kDate, "", kDateAgain},
      {kAmount, "", nullptr},
      {kAmount, "25", nullptr},
      {kAmount, "12.50", nullptr},
      {kAmount, "-5", nullptr},
      {kAmount, "+5", nullptr},
      {kAmount, ".5", nullptr},
      {kAmount, "12.", kAmountAgain},
      {kAmount, "1.234", kAmountAgain},
      {kAmount, "1e3", kAmountAgain},
      {kAmount, "$10", kAmountAgain},
      {kAmount, "15,50", kAmountAgain},
      {kAmount, "1,000", kAmountAgain},
      {kAmount, " 25", kAmountAgain},
      {kAmount, "-", kAmountAgain},
      {kAmount, "nan", kAmountAgain},
  };
  // The cases fix the checks. A date passes only as zero-padded YYYY-MM-DD of a real day from
  // 1900-01-01 to 9999-12-31, with no blanks, so 2024-02-29 passes and 2026-02-29 does not. An
  // amount may be empty or signed and may start with the point, but a point needs one or two
  // digits after it. No exponent, comma, dollar sign or blank is allowed. A node fails only when
  // it is empty or blank.
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + ": \"" +
                 std::string(c.answer) + "\"");
    // The fixture directory is shared by all cases, so the previous case's database is removed and
    // each run starts without one.
    std::filesystem::remove(dir_.file("node_db.dbt"));
    Record record = kAnn;
    record[c.field] = c.answer;
    std::string input = "a\n";
    std::string out = kStartup + menu() + "Add a user to the database ...\n";
    for (size_t i = 0; i < record.size(); ++i) {
      input += std::string(record[i]) + "\n";
      out += kLabels[i];
      // A refused answer is followed by kAnn's own answer, which passes, so the expected output
      // gains the again-line and the label a second time.
      if (i == c.field && c.again != nullptr) {
        // The answer of kAnn follows as the second try.
        input += std::string(kAnn[i]) + "\n";
        out += c.again + std::string(kLabels[i]);
      }
    }
    PipeResult result = run(input + "q\n");
    EXPECT_EQ(result.out, out + menu());
    // A refused case therefore stores kAnn exactly, and a passing case stores the unusual answer
    // as typed.
    EXPECT_EQ(contents("node_db.dbt"),
              stored(c.again != nullptr ? kAnn : record));
  }
}

// Every wrong answer gets its line, the stray Enter too, so that no answer
// slips into the next field; the end of input at a prompt that asks again
// stores nothing.
TEST_F(PipeTest, AddAsksAgainUntilTheAnswerPasses) {
  // The answers before the date paid, and the prompts shown up to, but not including, the date
  // label.
  std::string ten = typed(kAnn).substr(0, typed(kAnn).rfind("2026-01-31\n"));
  std::string prompts = kPrompts.substr(0, kPrompts.rfind("    Date paid: "));
  // At the date, an empty line and "17.12.2026" are refused before 2026-01-31 passes. At the
  // amount, "$20" is refused before "20" passes, so kAnn is stored.
  PipeResult result =
      run("a\n" + ten + "\n17.12.2026\n2026-01-31\n$20\n20\nq\n");
  EXPECT_EQ(result.out,
            kStartup + menu() + prompts + "    Date paid: " + kDateAgain +
                "    Date paid: " + kDateAgain + "    Date paid: " +
                "  Amount Paid: " + kAmountAgain + "  Amount Paid: " + menu());
  EXPECT_EQ(contents("node_db.dbt"), stored(kAnn));

  std::filesystem::remove(dir_.file("node_db.dbt"));
  // Here "q" arrives as the date answer, not as a command. It is refused, the input ends at the
  // second date prompt, and Add stores nothing and creates no file.
  result = run("a\n" + ten + "q\n");
  EXPECT_EQ(result.out, kStartup + menu() + prompts + "    Date paid: " +
                            kDateAgain + "    Date paid: " + menu());
  EXPECT_TRUE(files().empty());
}

TEST_F(PipeTest, AddAppendsAfterTheEndOfFileMark) {
  // A second record with the same node number is stored too.
  put("node_db.dbt", stored(kAnn) + "\x1a");
  run("A\n" + typed(kAnn) + "q\n");
  // The mark is gone and the new record follows the old one directly, though the two records have
  // the same node number.
  EXPECT_EQ(contents("node_db.dbt"), stored(kAnn) + stored(kAnn));
}

// A database that ends inside a record, by a hand edit or a killed Add,
// gets that record completed as it reads (the missing line end, then empty
// fields) before the new one, which Remove then finds.
TEST_F(PipeTest, AddCompletesARecordCutShortFirst) {
  // n bare CR LF lines: the empty fields that a cut record is padded with.
  auto empty_lines = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\r\n";
    return text;
  };
  std::string ann = stored(kAnn);
  struct Case {
    const char* name;
    std::string before;
    std::string completion;
  } cases[] = {
      {"no line end after the amount", ann.substr(0, ann.size() - 2), "\r\n"},
      {"a bare LF missing", ann.substr(0, ann.size() - 1), "\r\n"},
      {"two fields", "1:1/1\r\nBBS\r\n", empty_lines(9)},
      {"two fields, the second cut short", "1:1/1\r\nBB", empty_lines(10)},
      {"and the end-of-file mark", "1:1/1\r\nBB\x1a", empty_lines(10)},
      {"a lone CR at the end", ann + "1:1/1\r", empty_lines(11)},
      {"whole records", ann, ""},
      {"whole records and the mark", ann + "\x1a", ""},
      {"empty", "", ""},
  };
  // A lone CR stays in its field and gets a full CR LF after it, so "1:1/1\r" becomes the node
  // line plus ten empty fields, eleven line ends in all. A cut inside field 1 takes one CR LF to
  // end that field and nine more for fields 2 to 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), c.before);
    run_in(dir, "a\n" + typed(kJoerg) + "q\n");
    std::string kept = c.before;
    // The byte 26 mark is the only part of the old file that is not kept.
    if (kept.ends_with('\x1a')) kept.pop_back();
    EXPECT_EQ(read_file(dir.file("node_db.dbt")),
              kept + c.completion + stored(kJoerg));
    // Removing the new node leaves exactly the completed old part, which shows that the new record
    // began on a record boundary.
    PipeResult result = run_in(dir, "r\n2:5020/1234\nq\n");
    EXPECT_EQ(result.out, kStartup + menu() +
                              "\nWhat node to delete? "
                              "Found Record and deleting ...\n" +
                              menu());
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), kept + c.completion);
  }
}

TEST_F(PipeTest, EndOfInputDuringAdd) {
  struct Case {
    const char* name;
    std::string answers;
    std::string prompts_shown;
    bool stored;
  } cases[] = {
      {"after two answers", "1:249/108\nWall BBS\n",
       "Add a user to the database ...\n"
       "  Fido node #:      BBS name: Name of sysop: ",
       false},
      {"before any answer", "",
       "Add a user to the database ...\n  Fido node #: ", false},
      // An unfinished last line is still an answer.
      {"in the last answer", typed(kAnn).substr(0, typed(kAnn).size() - 1),
       kPrompts, true},
      {"at a byte 26 in the last answer",
       typed(kAnn).substr(0, typed(kAnn).size() - 1) + "\x1a\nq\n", kPrompts,
       true},
  };
  // An answer cut off by the end of input, or by a byte 26, still counts, so the last two cases
  // store kAnn; input that ends earlier leaves no file at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // No "q" follows: the end of input inside Add returns to the menu, which then quits.
    PipeResult result = run_in(dir, "a\n" + c.answers);
    EXPECT_EQ(result.out, kStartup + menu() + c.prompts_shown + menu());
    if (c.stored) {
      EXPECT_EQ(read_file(dir.file("node_db.dbt")), stored(kAnn));
    } else {
      EXPECT_TRUE(list_dir(dir.path()).empty()) << "a file was created";
    }
  }
}

TEST_F(PipeTest, ScriptWithCrLfLineEnds) {
  // Every answer without its CR: the node stored is the node removed.
  PipeResult result = run(crlf("a\n" + typed(kAnn) + "a\n" + typed(kJoerg) +
                               "r\n1:249/108\nt\nq\n"));
  // Only kJoerg is left after the Remove, so the node column is 11 wide, the length of
  // "2:5020/1234".
  EXPECT_EQ(result.out,
            kStartup + menu() + kPrompts + menu() + kPrompts + menu() +
                "\nWhat node to delete? Found Record and deleting ...\n" +
                menu() + table_header(11) +
                "2:5020/1234    J\xC3\xB6rg M\xC3\xBCller            "
                "2025-12-01  $ -2.50\n" +
                menu());
  // The CR of each answer is not stored: the remaining record equals kJoerg exactly.
  EXPECT_EQ(contents("node_db.dbt"), stored(kJoerg));
}

TEST_F(PipeTest, DisplayOneRecord) {
  put("node_db.dbt", stored(kAnn));
  PipeResult result = run("d\nq\n");
  // Display shows every field except the amount, and each record ends in a key wait.
  EXPECT_EQ(result.out, kStartup + menu() +
                            "Inside dispaly_all_users()\n"
                            "    Node #: 1:249/108\n"
                            "  BBS Name: Wall BBS\n"
                            "     Sysop: Ann Smith\n"
                            "   Phone #: 613-555-0101\n"
                            "   Address: 12 Elm St\n"
                            "            Ottawa\n"
                            "            ON\n"
                            "            K1A 0B1\n"
                            "            Canada\n"
                            " Date paid: 2026-01-31\n" +
                            kKeyWait + menu());
}

// Through a pipe, control characters in the database reach the output as
// they are: only a terminal gets them in visible notation.
TEST_F(PipeTest, ControlCharactersPassThroughAPipe) {
  // Two fields hold terminal control bytes, one of them as a two-byte UTF-8 character.
  const Record kTricky = {"1:249/108",
                          "\xc2\x9b"
                          "2JWall",
                          "\x1b]0;x\x07"
                          "Ann",
                          "1",
                          "2",
                          "3",
                          "4",
                          "5",
                          "6",
                          "2026-03-01",
                          "5"};
  put("node_db.dbt", stored(kTricky));
  PipeResult result = run("d\nt\nq\n");
  // Both Display and Table copy these bytes through unchanged.
  EXPECT_EQ(result.out, kStartup + menu() + "Inside dispaly_all_users()\n" +
                            listing(kTricky) + kKeyWait + menu() +
                            kTableHeader +
                            "1:249/108     \x1b]0;x\x07"
                            "Ann              "
                            "2026-03-01  $  5.00\n" +
                            menu());
}

TEST_F(PipeTest, DisplaySeveralRecordsWaitsAfterEach) {
  put("node_db.dbt", stored(kAnn) + stored(kJoerg) + stored(kBart));
  PipeResult result = run("D\nq\n");
  // Each record, the last one too, is followed by its own key wait before the menu comes back.
  EXPECT_EQ(result.out, kStartup + menu() + "Inside dispaly_all_users()\n" +
                            listing(kAnn) + kKeyWait + listing(kJoerg) +
                            kKeyWait + listing(kBart) + kKeyWait + menu());
}

TEST_F(PipeTest, DisplayWithoutDatabaseListsNothingAndCreatesNothing) {
  // Without a database only the heading line is printed, and Display creates no empty file.
  PipeResult result = run("d\nq\n");
  EXPECT_EQ(result.out,
            kStartup + menu() + "Inside dispaly_all_users()\n" + menu());
  EXPECT_TRUE(files().empty());
}

TEST_F(PipeTest, TableFollowsTheMonthRuleBeforeAndAfterChangeDate) {
  put("node_db.dbt",
      stored(kAnn) + stored(kJoerg) + stored(kBart) + stored(kMax));
  PipeResult result = run("T\nc\n2027-01-15\nt\nq\n");
  // The expected balances are the amount less 5 for each calendar month from the month paid to the
  // month of the date, with days ignored, and plus 5 a month when the payment is ahead. At
  // 2027-01-15, kJoerg is 13 months on from December 2025, so 12.5 - 65 = -52.50. kBart, paid for
  // June, is 7 months behind, so 0 - 35 = -35.00.
  EXPECT_EQ(result.out,
            kStartup + menu() + table_header(16) + kRowsInMarch + menu() +
                "\nThe computer things the date is 2026-03-05.\n"
                "\nPlease enter the current date: " +
                menu("2027-01-15") + table_header(16) +
                "1:249/108           Ann Smith              2026-01-31  "
                "$-40.00\n"
                "2:5020/1234         J\xC3\xB6rg M\xC3\xBCller            "
                "2025-12-01  $-52.50\n"
                "1:123/4567890123    Bartholomew Fitzger    2026-06-05  "
                "$-35.00\n"
                "1:1/1               Max                    2026-03-28  "
                "$1184.50\n" +
                menu("2027-01-15"));
}

TEST_F(PipeTest, FileTableWritesTheTableWithCrLfAndNothingOnScreen) {
  put("node_db.dbt",
      stored(kAnn) + stored(kJoerg) + stored(kBart) + stored(kMax));
  // An old table file of 5000 bytes is longer than the new table, so an exact match shows the file
  // is cut to the new table and not written over in place.
  put("table", std::string(5000, 'x'));
  // Twice: the file holds one copy.
  PipeResult result = run("F\nf\nq\n");
  // F writes nothing to the screen; only the menus appear.
  EXPECT_EQ(result.out, kStartup + menu() + menu() + menu());
  // Two runs of F still leave one copy, with every LF of the screen form turned into CR LF.
  EXPECT_EQ(contents("table"), crlf(table_header(16) + kRowsInMarch));
}

TEST_F(PipeTest, FileTableOfNoDatabaseIsTheHeader) {
  PipeResult result = run("f\nq\n");
  // An empty or missing database still gives a table file, holding the header alone.
  EXPECT_EQ(contents("table"), crlf(kTableHeader));
  EXPECT_EQ(files(), std::set<std::string>{"table"});
}

// Only whole lines that are exactly a marker get filled, so " %date", "%Date" and "%address " pass
// through as text. The bare LF after "To the sysop of" and the unended "Thanks" both come out with
// CR LF.
const char kTemplate[] =
    "Oram's Fido Billing\r\n"
    "%date\r\n"
    "To the sysop of\n"
    "%bbsname\r\n"
    "%address\r\n"
    "Dear\r\n"
    "%sysopname\r\n"
    " %date\r\n"
    "%Date\r\n"
    "%address \r\n"
    "%tableline\r\n"
    "Thanks";

TEST_F(PipeTest, ReceiptsFillTheTemplateForEveryNode) {
  put("node_db.dbt", stored(kAnn) + stored(kJoerg));
  put("bill1.txt", kTemplate);
  // The receipts carry the date set by C, 2026-07-01, not the built-in one; G prints nothing but
  // the menu.
  PipeResult result = run("c\n2026-07-01\nG\nq\n");
  EXPECT_EQ(result.out, kStartup + menu() +
                            "\nThe computer things the date is 2026-03-05.\n"
                            "\nPlease enter the current date: " +
                            menu("2026-07-01") + menu("2026-07-01"));
  // Receipt names come from the node number: 1:249/108 gives 249108.txt and 2:5020/1234 gives
  // 5020-1234.txt.
  EXPECT_EQ(files(), (std::set<std::string>{"node_db.dbt", "bill1.txt",
                                            "249108.txt", "5020-1234.txt"}));
  // %address is filled with field 0, the node number. %tableline gives the header, 11 wide for
  // this node, and this node's row balanced at 2026-07-01: 20 less six months at 5 gives -10.00.
  EXPECT_EQ(contents("249108.txt"),
            "Oram's Fido Billing\r\n"
            "2026-07-01\r\n"
            "To the sysop of\r\n"
            "Wall BBS\r\n"
            "1:249/108\r\n"
            "Dear\r\n"
            "Ann Smith\r\n"
            " %date\r\n"
            "%Date\r\n"
            "%address \r\n" +
                crlf(table_header(11)) +
                "1:249/108      Ann Smith              2026-01-31  $-10.00\r\n"
                "Thanks\r\n");
  // Seven months from December to July at 5 each take 12.5 down to -22.50.
  EXPECT_EQ(contents("5020-1234.txt"),
            "Oram's Fido Billing\r\n"
            "2026-07-01\r\n"
            "To the sysop of\r\n"
            "Moscow Line\r\n"
            "2:5020/1234\r\n"
            "Dear\r\n"
            "J\xC3\xB6rg M\xC3\xBCller\r\n"
            " %date\r\n"
            "%Date\r\n"
            "%address \r\n" +
                crlf(table_header(11)) +
                "2:5020/1234    J\xC3\xB6rg M\xC3\xBCller            "
                "2025-12-01  $-22.50\r\n"
                "Thanks\r\n");
}

TEST_F(PipeTest, ReceiptTemplateEdges) {
  struct Case {
    const char* name;
    std::string_view template_text;
    std::string receipt;
  } cases[] = {
      {"marker as the last line without a line end", "Hi\r\n%sysopname",
       "Hi\r\nAnn Smith\r\n"},
      {"table as the last line without a line end", "%tableline",
       crlf(kTableHeader) +
           "1:249/108     Ann Smith              2026-01-31  $ 10.00\r\n"},
      {"end-of-file mark", "Hi\r\n\x1a", "Hi\r\n"},
      {"lone CR kept", "a\rb\r\n", "a\rb\r\n"},
      {"empty lines kept", "\r\n\n%address\r\n\r\n",
       "\r\n\r\n1:249/108\r\n\r\n"},
      {"empty template", "", ""},
  };
  // A marker, or %tableline, as the last line without a line end is still filled. A byte 26 ends
  // the template, a lone CR inside a line is kept, and an LF-only empty line becomes CR LF. An
  // empty template still creates an empty receipt, because read_file must return "" and not
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), stored(kAnn));
    write_file(dir.file("bill1.txt"), c.template_text);
    run_in(dir, "g\nq\n");
    EXPECT_EQ(read_file(dir.file("249108.txt")), c.receipt);
  }
}

// Within one run of G no receipt takes another node's file or one of the
// program's own: it gets the next free "-N" name, and stderr says which.
// Records of one node number share a file, the later one winning.
TEST_F(PipeTest, ReceiptNamesNeverClashWithinOneRun) {
  using Files = std::map<std::string, std::string>;
  // The receipt of |node| and |sysop| from the template below.
  auto receipt = [](std::string_view node, std::string_view sysop) {
    // With the template below, a receipt is two lines: the node number for %address and the sysop
    // for %sysopname.
    return std::string(node) + "\r\n" + std::string(sysop) + "\r\n";
  };
  auto notice = [](std::string_view node, std::string_view file,
                   std::string_view taken) {
    // The stderr line for one receipt that was moved to a suffixed name.
    return "vexlor: node " + std::string(node) + ": receipt written to " +
           std::string(file) + ", as " + std::string(taken) + " is taken\n";
  };
  const std::string kTemplateText = "%address\r\n%sysopname\r\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string_view, std::string_view>> records;
    Files receipts;
    std::string err;
  } cases[] = {
      {"another zone, same net and node",
       {{"1:249/108", "Ann"}, {"2:249/108", "Bob"}, {"3:249/108", "Cy"}},
       {{"249108.txt", receipt("1:249/108", "Ann")},
        {"249108-2.txt", receipt("2:249/108", "Bob")},
        {"249108-3.txt", receipt("3:249/108", "Cy")}},
       notice("2:249/108", "249108-2.txt", "249108.txt") +
           notice("3:249/108", "249108-3.txt", "249108.txt")},
      {"one node twice: the later record wins, no notice",
       {{"1:249/108", "Ann"}, {"2:249/108", "Bob"}, {"1:249/108", "Ann 2"}},
       {{"249108.txt", receipt("1:249/108", "Ann 2")},
        {"249108-2.txt", receipt("2:249/108", "Bob")}},
       notice("2:249/108", "249108-2.txt", "249108.txt")},
      {"the template's name",
       {{"XXbilXl1", "Eve"}, {"XXBILXL1", "Mallory"}},
       {{"bill1-2.txt", receipt("XXbilXl1", "Eve")},
        {"BILL1-3.txt", receipt("XXBILXL1", "Mallory")}},
       notice("XXbilXl1", "bill1-2.txt", "bill1.txt") +
           notice("XXBILXL1", "BILL1-3.txt", "BILL1.txt")},
  };
  // Zones 1, 2 and 3 of 249/108 share a base name and are numbered -2 and -3 in file order. Names
  // clash without regard to case: bill1.txt is the template, so the first template-like node gets
  // bill1-2.txt. For the second, BILL1.txt and BILL1-2.txt clash with bill1.txt and bill1-2.txt,
  // so it gets BILL1-3.txt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string database;
    for (auto [node, sysop] : c.records) {
      Record record = kAnn;
      record[0] = node;
      record[2] = sysop;
      // Each record is kAnn with only the node and the sysop replaced.
      database += stored(record);
    }
    write_file(dir.file("node_db.dbt"), database);
    write_file(dir.file("bill1.txt"), kTemplateText);
    // Left by an earlier run: replaced without a notice.
    write_file(dir.file("249108.txt"), "old");
    // The notices are no errors: the exit status stays 0.
    PipeResult result = run_piped(dir.path(), "g\nq\n");
    EXPECT_TRUE(exited_with(result.status, 0));
    EXPECT_EQ(result.out, kStartup + menu() + menu());
    EXPECT_EQ(result.err, c.err);
    Files files = {{"node_db.dbt", database}, {"bill1.txt", kTemplateText}};
    // Only the last case writes no 249108.txt, so there the old file must survive untouched.
    if (!c.receipts.contains("249108.txt")) files["249108.txt"] = "old";
    files.insert(c.receipts.begin(), c.receipts.end());
    Files found;
    for (const std::string& name : list_dir(dir.path())) {
      found[name] = read_file(dir.file(name)).value_or("<unreadable>");
    }
    // Every file in the directory is compared, so a stray extra receipt fails too.
    EXPECT_EQ(found, files);
  }
}

TEST_F(PipeTest, ReceiptsWithoutTemplateReportOneErrorAndWriteNothing) {
  put("node_db.dbt", stored(kAnn) + stored(kJoerg));
  PipeResult result = run("g\nq\n", /*errors_expected=*/true);
  EXPECT_EQ(result.out, kStartup + menu() + menu());
  // The one error line names the template.
  EXPECT_NE(result.err.find("bill1.txt"), std::string::npos) << result.err;
  // The first LF is the last byte, so stderr is exactly one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
      << "not one line: " << result.err;
  // No receipt is written, not even for the first node.
  EXPECT_EQ(files(), std::set<std::string>{"node_db.dbt"});
}

TEST_F(PipeTest, ReceiptsOfNoDatabaseWriteNothing) {
  put("bill1.txt", kTemplate);
  EXPECT_EQ(run("g\nq\n").out, kStartup + menu() + menu());
  put("node_db.dbt", "");
  // No database and an empty database both write no receipt and print nothing but menus.
  EXPECT_EQ(run("g\nq\n").out, kStartup + menu() + menu());
  EXPECT_EQ(files(), (std::set<std::string>{"node_db.dbt", "bill1.txt"}));
}

// A file that cannot be written is named in one line on stderr, and the
// command does the rest of its work.
TEST_F(PipeTest, WriteFailuresAreReportedInOneLine) {
  struct Case {
    const char* name;
    std::string_view unwritable;  // made a directory
    std::string input;
    std::string output;
    std::string_view still_written;  // or empty
  } cases[] = {
      {"add", "node_db.dbt", "a\n" + typed(kAnn) + "q\n", kPrompts + menu(),
       ""},
      {"file-table", "table", "f\nq\n", menu(), ""},
      {"a receipt", "249108.txt", "g\nq\n", menu(), "5020-1234.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The Add case starts with no database, so its own write is the one that fails; the other
    // cases read Ann and Joerg.
    if (c.unwritable != "node_db.dbt") {
      write_file(dir.file("node_db.dbt"), stored(kAnn) + stored(kJoerg));
    }
    // With this template, Joerg's receipt is just his node line, which is the content checked
    // below.
    write_file(dir.file("bill1.txt"), "%address\r\n");
    // A directory of that name stands where the file would be written, so opening it for writing
    // fails.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(c.unwritable)));
    PipeResult result = run_in(dir, c.input, /*errors_expected=*/true);
    EXPECT_EQ(result.out, kStartup + menu() + c.output);
    EXPECT_NE(result.err.find(c.unwritable), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
        << "not one line: " << result.err;
    if (!c.still_written.empty()) {
      // After Ann's receipt fails, Joerg's is still written.
      EXPECT_EQ(read_file(dir.file(c.still_written)), "2:5020/1234\r\n");
    }
  }
}

TEST_F(PipeTest, RemoveUser) {
  // A second record with kMax's node number but another BBS name; Remove takes both.
  Record twin = kMax;
  twin[1] = "Twin BBS";
  struct Case {
    const char* name;
    std::string database;
    std::string_view node;
    int removed;
    std::string left;
  } cases[] = {
      {"one of three", stored(kAnn) + stored(kJoerg) + stored(kBart),
       "2:5020/1234", 1, stored(kAnn) + stored(kBart)},
      {"a number stored twice", stored(kMax) + stored(kAnn) + stored(twin),
       "1:1/1", 2, stored(kAnn)},
      {"the only record", stored(kAnn), "1:249/108", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), c.database);
    PipeResult result = run_in(dir, "r\n" + std::string(c.node) + "\nq\n");
    std::string messages;
    // One message per record removed, so two for the number stored twice.
    for (int i = 0; i < c.removed; ++i) {
      messages += "Found Record and deleting ...\n";
    }
    EXPECT_EQ(result.out, kStartup + menu() + "\nWhat node to delete? " +
                              messages + menu());
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), c.left);
    // The backup holds the whole database as it was before the Remove.
    EXPECT_EQ(read_file(dir.file("node_db.bak")), c.database);
    // No temporary or other file is left beside the two.
    EXPECT_EQ(list_dir(dir.path()),
              (std::set<std::string>{"node_db.dbt", "node_db.bak"}));
  }
}

// A typo must not replace node_db.bak, the undo of the last real change.
TEST_F(PipeTest, RemoveOrModifyOfAMissingNodeSaysSoAndTouchesNoFile) {
  // A backup that differs from every database below, so any rewrite of it shows.
  const std::string kBackup = stored(kMax);
  struct Case {
    const char* name;
    std::optional<std::string> database;  // nullopt: none
    std::string_view node;
  } cases[] = {
      {"no match", stored(kAnn) + stored(kJoerg), "1:249/10"},
      {"a blank inside", stored(kAnn), "1:249/ 108"},
      {"a node number in another field", stored(kAnn), "Wall BBS"},
      {"empty database", "", "1:249/108"},
      {"no database", std::nullopt, "1:249/108"},
  };
  for (const Case& c : cases) {
    // For each case, both commands must leave the files alone.
    for (std::string_view command : {"r", "M"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(command));
      TempDir dir;
      if (c.database) write_file(dir.file("node_db.dbt"), *c.database);
      write_file(dir.file("node_db.bak"), kBackup);
      // M asks nothing, so the next line is a command again.
      PipeResult result = run_in(
          dir, std::string(command) + "\n" + std::string(c.node) + "\nx\nq\n");
      std::string prompt = command == "r" ? "\nWhat node to delete? "
                                          : "\nWhat node to modify? ";
      // Both commands print the same refusal. The "x" that follows is then an unknown command,
      // which shows that the node line was consumed and nothing more was asked.
      EXPECT_EQ(result.out,
                kStartup + menu() + prompt +
                    "No record has that node number; nothing changed.\n" +
                    menu() + kUnknown + menu());
      // The two are compared as optionals: where no database existed, none may appear.
      EXPECT_EQ(read_file(dir.file("node_db.dbt")), c.database);
      EXPECT_EQ(read_file(dir.file("node_db.bak")), kBackup);
      std::set<std::string> expected = {"node_db.bak"};
      if (c.database) expected.insert("node_db.dbt");
      EXPECT_EQ(list_dir(dir.path()), expected);
    }
  }
}

// Blanks typed around a node number are no part of it: A stores it
// without them, and R and M find the records of the node, also one whose
// stored number has blanks around it.
TEST_F(PipeTest, BlanksAroundANodeNumberAreNoPartOfIt) {
  Record spaced = kAnn;
  // A stored or typed node with a leading blank and a trailing tab.
  spaced[0] = " 1:249/108\t";
  Record paid = kAnn;
  // Answers for M: the node wrapped in a tab and blanks, and an amount of 10.
  paid[0] = "\t1:249/108  ";
  paid[10] = "10";
  Record booked = kAnn;
  // What M should store: kAnn's node without blanks, and 20 + 10 = 30.
  booked[10] = "30";
  struct Case {
    const char* name;
    std::string database;
    std::string input;
    std::string output;  // after the first menu
    std::string left;
  } cases[] = {
      {"A", stored(kJoerg), "a\n" + typed(spaced), kPrompts,
       stored(kJoerg) + stored(kAnn)},
      {"R", stored(kAnn) + stored(kJoerg), "r\n  1:249/108 \n",
       "\nWhat node to delete? Found Record and deleting ...\n",
       stored(kJoerg)},
      {"R of a number stored with blanks", stored(kJoerg) + stored(spaced),
       "r\n1:249/108\n",
       "\nWhat node to delete? Found Record and deleting ...\n",
       stored(kJoerg)},
      {"M", stored(kAnn), "m\n1:249/108 \n" + typed(paid),
       "\nWhat node to modify? " + kPrompts, stored(booked)},
      {"M of a number stored with blanks", stored(spaced),
       "m\n1:249/108\n" + typed(paid), "\nWhat node to modify? " + kPrompts,
       stored(booked)},
  };
  // In the A case the typed node with blanks is stored as kAnn's node. R and M match on the number
  // without blanks on both sides, and M rewrites a stored number without its blanks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), c.database);
    PipeResult result = run_in(dir, c.input + "q\n");
    EXPECT_EQ(result.out, kStartup + menu() + c.output + menu());
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), c.left);
  }
}

TEST_F(PipeTest, ModifyRecordReplacesFieldsAndAddsTheAmount) {
  Record old = kAnn;
  old[10] = "25";
  // The answers change every field; their amount of 10 is added to the old 25.
  const Record answers = {"1:249/999", "New BBS",    "New Sysop", "1",
                          "2",         "3",          "4",         "5",
                          "6",         "2026-03-01", "10"};
  std::string database = stored(kJoerg) + stored(old) + stored(kBart);
  put("node_db.dbt", database);
  // T after M shows the changed record. The table is 16 wide because of kBart, and 1:249/999 was
  // paid in the month of the date, so its balance is 35.00 unchanged.
  PipeResult result = run("M\n1:249/108\n" + typed(answers) + "t\nq\n");
  // The changed node number keeps its place in the file.
  Record changed = answers;
  changed[10] = "35";
  EXPECT_EQ(contents("node_db.dbt"),
            stored(kJoerg) + stored(changed) + stored(kBart));
  EXPECT_EQ(contents("node_db.bak"), database);
  EXPECT_EQ(files(), (std::set<std::string>{"node_db.dbt", "node_db.bak"}));
  EXPECT_EQ(result.out,
            kStartup + menu() + "\nWhat node to modify? " + kPrompts + menu() +
                table_header(16) +
                "2:5020/1234         J\xC3\xB6rg M\xC3\xBCller            "
                "2025-12-01  $ -2.50\n"
                "1:249/999           New Sysop              2026-03-01  "
                "$ 35.00\n"
                "1:123/4567890123    Bartholomew Fitzger    2026-06-05  "
                "$ 15.00\n" +
                menu());
}

// Modify asks again as Add does, and adds the amount that passed.
TEST_F(PipeTest, ModifyRecordChecksTheAnswers) {
  put("node_db.dbt", stored(kAnn));
  Record answers = kAnn;
  answers[10] = "10";
  std::string input = typed(answers);
  // rfind finds the amount line, the last "10\n" of the answers, and "1e1" goes before it as a
  // first try; "2026-01-32" goes before the date in the same way.
  input.insert(input.rfind("10\n"), "1e1\n");
  input.insert(input.rfind("2026-01-31\n"), "2026-01-32\n");
  PipeResult result = run("m\n1:249/108\n" + input + "q\n");
  std::string prompts = kPrompts;
  // The date's again-line and second label come right before the amount label, and the amount's
  // come at the end.
  prompts.insert(prompts.rfind("  Amount Paid: "),
                 std::string(kDateAgain) + "    Date paid: ");
  prompts += kAmountAgain + std::string("  Amount Paid: ");
  EXPECT_EQ(result.out,
            kStartup + menu() + "\nWhat node to modify? " + prompts + menu());
  Record changed = kAnn;
  changed[10] = "30";
  // Only the amount that passed is added: 20 + 10 = 30.
  EXPECT_EQ(contents("node_db.dbt"), stored(changed));
}

TEST_F(PipeTest, ModifyRecordStoresTheExactSum) {
  struct Case {
    std::string_view old_amount, entered, stored;
  } cases[] =
      {
          {"25", "10", "35"},        {"25", "100", "125"},
          {"1234", "0.5", "1234.5"}, {"0.1", "0.2", "0.3"},
          {"1.3e+02", "5", "135"},  // as an older version stored 130
      };
  // The sums are exact in decimal and written without trailing zeros: 0.1 + 0.2 is stored as 0.3,
  // and 1234 + 0.5 as 1234.5. An old amount stored as 1.3e+02 is read as 130, giving 135.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entered);
    TempDir dir;
    Record record = kAnn;
    record[10] = c.old_amount;
    write_file(dir.file("node_db.dbt"), stored(record));
    record[10] = c.entered;
    // Only the amount line differs from the stored record.
    run_in(dir, "m\n1:249/108\n" + typed(record) + "q\n");
    record[10] = c.stored;
    EXPECT_EQ(read_file(dir.file("node_db.dbt")), stored(record));
  }
}

TEST_F(PipeTest, ModifyRecordAsksForEveryMatchInFileOrder) {
  Record first = kMax, second = kMax;
  // Two records of node 1:1/1, paid 5 and 7, with kAnn between them.
  first[10] = "5";
  second[10] = "7";
  put("node_db.dbt", stored(first) + stored(kAnn) + stored(second));
  first[1] = "First";
  first[10] = "1";
  second[1] = "Second";
  second[10] = "2";
  // Each match gets its own dialogue, in file order, so the first typed answers go to the first
  // record.
  PipeResult result = run("m\n1:1/1\n" + typed(first) + typed(second) + "q\n");
  EXPECT_EQ(result.out, kStartup + menu() + "\nWhat node to modify? " +
                            kPrompts + kPrompts + menu());
  // 5 + 1 = 6 and 7 + 2 = 9; kAnn between them is untouched.
  first[10] = "6";
  second[10] = "9";
  EXPECT_EQ(contents("node_db.dbt"),
            stored(first) + stored(kAnn) + stored(second));
}

TEST_F(PipeTest, ModifyRecordChangesNothingWhenInputEndsInTheDialogue) {
  std::string database = stored(kAnn) + stored(kJoerg);
  put("node_db.dbt", database);
  // The input ends after two answers of the dialogue for Joerg's record.
  PipeResult result = run("m\n2:5020/1234\n1:1/1\nBBS\n");
  EXPECT_EQ(result.out, kStartup + menu() +
                            "\nWhat node to modify? Add a user to the "
                            "database ...\n"
                            "  Fido node #:      BBS name: Name of sysop: " +
                            menu());
  EXPECT_EQ(contents("node_db.dbt"), database);
  // No backup is made when nothing is changed.
  EXPECT_EQ(files(), std::set<std::string>{"node_db.dbt"});
}

// The lines of |text|, each ended by CR LF or LF; an unended last line is
// left out, as G leaves it out of a receipt.
std::vector<std::string> ended_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Each pass takes the text up to the next LF, drops one CR before it and moves past the LF, so
  // what is left after the last LF is never taken. For example, "a\r\nb\nc" gives "a" and "b".
  for (size_t at; (at = text.find('\n')) != std::string_view::npos;) {
    std::string_view line = text.substr(0, at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(at + 1);
  }
  return lines;
}

// The receipts G writes, told apart from the nodes' records: the template
// with the fields of a node number's last record, and for %tableline the
// header and rule of the table F writes and the rows F writes for each of
// its records, in the order of the database.
TEST(ReceiptBytesTest, ReceiptsAreTheTemplateWithTheRowsOfTheirNode) {
  TempDir generated;
  // python3 must be on the PATH. The script builds node_db.dbt in the temporary directory, and any
  // nonzero status fails the test at once.
  ASSERT_EQ(0, system(("python3 " VEXLOR_SOURCE_DIR
                       "/bench/make_db.py --records 3000 --seed 5 --out " +
                       generated.file("node_db.dbt"))
                          .c_str()));
  std::string made = read_file(generated.file("node_db.dbt")).value_or("");
  std::vector<std::string> made_lines = ended_lines(made);
  // Three nodes billed once more, later and for other amounts, and one
  // of them once more written otherwise: a receipt of its own.
  std::string again;
  int paid = 0;
  // Record r starts at line r * 11. Records 10, 2000 and 10 again are copied with amounts 100, 200
  // and 300, so node 10's receipt must hold three table rows and node 2000's two.
  for (size_t record : {10, 2000, 10}) {
    std::vector<std::string> fields(made_lines.begin() + record * 11,
                                    made_lines.begin() + record * 11 + 11);
    fields[10] = std::to_string(paid += 100);
    for (const std::string& field : fields) again += field + "\r\n";
  }
  // Record 20 is copied again with a blank before its node number. The expected receipts below are
  // keyed by the raw line, so this copy is expected to get a receipt of its own.
  std::vector<std::string> respelled(made_lines.begin() + 20 * 11,
                                     made_lines.begin() + 21 * 11);
  respelled[0] = " " + respelled[0];
  for (const std::string& field : respelled) again += field + "\r\n";
  const struct {
    const char* name;
    std::string database;
  } kCases[] = {
      {"sample",
       read_file(VEXLOR_SOURCE_DIR "/sample/node_db.dbt").value_or("")},
      {"generated, with nodes billed twice", made + again},
  };
  const std::string kTemplateText =
      read_file(VEXLOR_SOURCE_DIR "/sample/bill1.txt").value_or("");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("node_db.dbt"), c.database);
    write_file(dir.file("bill1.txt"), kTemplateText);
    // F and G in one run, so the table file and the receipts come from the same database and date.
    PipeResult result = run_piped(dir.path(), "f\ng\nq\n");
    ASSERT_TRUE(exited_with_zero(result.status)) << result.err;
    std::vector<std::string> table =
        ended_lines(read_file(dir.file("table")).value_or(""));
    std::vector<std::string> lines = ended_lines(c.database);
    ASSERT_EQ(lines.size() % 11, 0u);
    // The table must hold two heading lines and then one row per record.
    ASSERT_EQ(table.size(), 2 + lines.size() / 11);
    // The rows of each node number, and its last record.
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, size_t> last;
    // Row 2 + r of the table is record r. rows gathers a node's rows in database order, and last
    // ends at the node's last record, because later indexes overwrite earlier ones.
    for (size_t r = 0; r < lines.size() / 11; ++r) {
      rows[lines[r * 11]].push_back(table[2 + r]);
      last[lines[r * 11]] = r;
    }
    std::multiset<std::string> expected;
    for (const auto& [node, r] : last) {
      const std::string* fields = &lines[r * 11];
      std::string receipt;
      for (const std::string& line : ended_lines(kTemplateText)) {
        if (line == "%date") {
          // The built-in date, since no C is given.
          receipt += "2026-03-05\r\n";
        } else if (line == "%address") {
          receipt += fields[0] + "\r\n";
        } else if (line == "%bbsname") {
          receipt += fields[1] + "\r\n";
        } else if (line == "%sysopname") {
          receipt += fields[2] + "\r\n";
        } else if (line == "%tableline") {
          // table[0] and table[1] are the header and the rule.
          receipt += table[0] + "\r\n" + table[1] + "\r\n";
          for (const std::string& row : rows[node]) receipt += row + "\r\n";
        } else {
          receipt += line + "\r\n";
        }
      }
      expected.insert(receipt);
    }
    // A multiset, since two nodes could produce equal receipts.
    std::multiset<std::string> written;
    for (const std::string& name : list_dir(dir.path())) {
      if (name.ends_with(".txt") && name != "bill1.txt") {
        written.insert(read_file(dir.file(name)).value_or(""));
      }
    }
    // One receipt per distinct node key. The difference of the two sorted multisets then lists
    // every expected receipt that was not written.
    EXPECT_EQ(expected.size(), written.size());
    std::vector<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), written.begin(),
                        written.end(), std::back_inserter(missing));
    EXPECT_EQ(std::vector<std::string>{}, missing);
  }
}

// The command line takes --help, --version, --import PATTERN or --check
// alone; anything else is an error with a hint, and never starts the menu.
TEST(CommandLineTest, OptionsAndErrors) {
  const std::string kHint = "Try 'vexlor --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out_start;  // stdout starts with this
    std::string err;
    int status;
  } cases[] = {
      {{"--help"},
       "Usage: vexlor [--help | --version | --import PATTERN | --check]\n",
       "",
       0},
      {{"--version"}, "vexlor " VEXLOR_VERSION "\n", "", 0},
      {{"-h"}, "", "vexlor: unexpected argument '-h'\n" + kHint, 2},
      {{"--helpme"}, "", "vexlor: unexpected argument '--helpme'\n" + kHint, 2},
      {{"table"}, "", "vexlor: unexpected argument 'table'\n" + kHint, 2},
      {{""}, "", "vexlor: unexpected argument ''\n" + kHint, 2},
      {{"--help", "--version"},
       "",
       "vexlor: unexpected argument '--version'\n" + kHint,
       2},
      {{"--check", "2:201"},
       "",
       "vexlor: unexpected argument '2:201'\n" + kHint,
       2},
  };
  // Every wrong use exits with status 2 and prints the same two stderr lines. Two options, even
  // two valid ones, are refused at the second, and --check takes no argument.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    TempDir dir;
    // On stdin, "a\n" would start Add if the menu ran; the empty stdout of the error cases and the
    // empty directory show that it did not.
    PipeResult result = run_with_arguments(dir.path(), c.args, "a\n");
    ASSERT_EQ(result.failure, "");
    // A run ended by a signal fails here, before its status is read.
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), c.status);
    // For help and version only the start of stdout is fixed; the error cases need stdout empty.
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

TEST(CommandLineTest, HelpNamesTheFilesKeysAndManual) {
  TempDir dir;
  PipeResult result = run_with_arguments(dir.path(), {"--help"}, "");
  // The help must name the three files and the G and Q keys.
  for (const char* text :
       {"node_db.dbt", "bill1.txt", "table", "G generate receipts", "Q quit"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
  // The manual of this build: the checkout's page, named by a path that
  // works from anywhere, or the plain text beside a Windows build.
  const char* launcher = getenv("VEXLOR_LAUNCHER");
  // A non-empty VEXLOR_LAUNCHER selects the Windows form. Otherwise the line names the man page by
  // its canonical absolute path, and canonical throws if the page is missing.
  std::string manual = launcher != nullptr && *launcher != '\0'
                           ? "vexlor.txt, beside vexlor.exe"
                           : "man " + std::filesystem::canonical(
                                          VEXLOR_SOURCE_DIR "/man/vexlor.1")
                                          .string();
  // The manual line comes last, after an empty line.
  EXPECT_TRUE(result.out.ends_with("\n\nThe manual: " + manual + "\n"))
      << result.out;
}

}  // namespace
