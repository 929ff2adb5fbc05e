// Hostile bytes in every dialogue and in every file the program reads, fed
// through a pipe: the program must end normally, write nothing outside its
// working directory, and keep exactly what was typed.
//
// Each run works in a directory of its own inside a parent directory that
// holds nothing else, so a file written next to or above the working
// directory shows up in the parent.

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "screens.h"

namespace {

using namespace std::string_literals;

constexpr size_t kMegabyte = size_t{1} << 20;

// |size| bytes that cycle through every byte value but those in |excluded|.
std::string noise(size_t size, std::string_view excluded) {
  std::string bytes;
  bytes.reserve(size);
  for (unsigned value = 0; bytes.size() < size; value = (value + 1) % 256) {
    char c = static_cast<char>(value);
    if (excluded.find(c) == std::string_view::npos) bytes += c;
  }
  return bytes;
}

// A megabyte that can be typed as one answer: every byte but the line feed,
// and the byte 26 that would end the input.
const std::string kMegaLine = noise(kMegabyte, "\n\x1a");
// A megabyte of one word: no white space either.
const std::string kMegaWord = noise(kMegabyte, "\t\n\v\f\r \x1a");

const std::string kDatePrompt =
    "\nThe computer things the date is 2026-03-05.\n"
    "\nPlease enter the current date: ";

using Record = std::array<std::string, 11>;

const Record kAnn = {"1:249/108", "Wall BBS",   "Ann Smith", "613-555-0101",
                     "12 Elm St", "Ottawa",     "ON",        "K1A 0B1",
                     "Canada",    "2026-01-31", "20"};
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

// |record| with field |index| replaced by |value|.
Record with(Record record, size_t index, std::string value) {
  record[index] = std::move(value);
  return record;
}

// Records as the database stores them.
std::string stored(const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) {
    for (const std::string& field : record) {
      text += field;
      text += "\r\n";
    }
  }
  return text;
}
std::string stored(const Record& record) {
  return stored(std::vector<Record>{record});
}

// The answers that type |record| at the eleven prompts.
std::string typed(const Record& record) {
  std::string text;
  for (const std::string& field : record) {
    text += field;
    text += '\n';
  }
  return text;
}

// Display all users' ten lines for |r|.
std::string listing(const Record& r) {
  return "    Node #: " + r[0] + "\n  BBS Name: " + r[1] +
         "\n     Sysop: " + r[2] + "\n   Phone #: " + r[3] +
         "\n   Address: " + r[4] + "\n            " + r[5] + "\n            " +
         r[6] + "\n            " + r[7] + "\n            " + r[8] +
         "\n Date paid: " + r[9] + "\n";
}

// |bytes| with control and non-ASCII bytes escaped, for failure messages.
std::string shown(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char code[8];
      snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    }
  }
  return text;
}

// Compares byte strings of up to megabytes; a failure shows the sizes and
// a few bytes around the first difference instead of both strings whole.
::testing::AssertionResult same_bytes(std::string_view expected,
                                      std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at =
      static_cast<size_t>(std::mismatch(expected.begin(), expected.end(),
                                        actual.begin(), actual.end())
                              .first -
                          expected.begin());
  size_t from = at > 20 ? at - 20 : 0;
  return ::testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size()
         << "; they differ from byte " << at << "; from byte " << from
         << " expected \"" << shown(expected.substr(from, 60)) << "\", got \""
         << shown(actual.substr(std::min(from, actual.size()), 60)) << "\"";
}

::testing::AssertionResult same_file(std::string_view expected,
                                     const std::string& path) {
  std::optional<std::string> actual = read_file(path);
  if (!actual) return ::testing::AssertionFailure() << "no file " << path;
  return same_bytes(expected, *actual);
}

::testing::AssertionResult no_sanitizer_report(std::string_view err) {
  for (std::string_view mark :
       {"Sanitizer", "runtime error:", "AddressSanitizer"}) {
    size_t at = err.find(mark);
    if (at != std::string_view::npos) {
      return ::testing::AssertionFailure()
             << "sanitizer report: " << shown(err.substr(at, 2000));
    }
  }
  return ::testing::AssertionSuccess();
}

// A working directory inside a parent directory of its own.
class Sandbox {
 public:
  Sandbox() : work_(parent_.file("work")) {
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::create_directory(work_, ec)) << ec.message();
  }

  const std::string& parent() const { return parent_.path(); }
  std::string file(std::string_view name) const {
    return work_ + "/" + std::string(name);
  }
  void put(std::string_view name, std::string_view bytes) const {
    write_file(file(name), bytes);
  }
  std::set<std::string> files() const { return list_dir(work_); }

  // Runs the program on |input|. It must end by itself, with status 0
  // when |expected_err| is empty and 1 otherwise, write |expected_err| and
  // no sanitizer report on stderr, and leave the parent directory as it
  // was.
  PipeResult run(std::string_view input,
                 std::string_view expected_err = "") const {
    std::set<std::string> before = list_dir(parent_.path());
    PipeResult result = run_piped(work_, input);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(exited_with(result.status, expected_err.empty() ? 0 : 1));
    EXPECT_TRUE(no_sanitizer_report(result.err));
    EXPECT_TRUE(same_bytes(expected_err, result.err)) << "on stderr";
    EXPECT_EQ(list_dir(parent_.path()), before)
        << "a file appeared next to the working directory";
    EXPECT_EQ(before, std::set<std::string>{"work"});
    return result;
  }

 private:
  TempDir parent_;
  std::string work_;
};

// Every field of the record typed is stored as typed, and reads back the
// same in Display all users and File-table; only the blanks around the
// node number are no part of it.
TEST(HostileInputTest, AddStoresHostileFieldsAsTyped) {
  struct Case {
    const char* name;
    Record record;
    std::string_view node_stored = {};  // when not as typed
  } cases[] = {
      {"a megabyte node number", with(kAnn, 0, kMegaLine)},
      // The date paid and the amount are checked where they are typed:
      // the cases give them a date and an amount of dollars, and anything
      // to the other fields.
      {"a megabyte sysop and an amount of a megabyte of digits",
       with(with(kAnn, 2, kMegaLine), 10, std::string(kMegabyte, '9'))},
      {"an amount of a megabyte of zeros",
       with(kAnn, 10, std::string(kMegabyte, '0') + ".25")},
      {"NUL bytes",
       {"\0"s, "Wall\0BBS"s, "\0\0\0"s, "1\0"s, "\0 Elm"s, "Ott\0awa"s, "O\0"s,
        "\0"s, "C\0anada"s, "2026-01-31", "20"}},
      {"escape sequences",
       {"\033[2J\033[H", "\033]0;owned\007", "\033[6n",
        "\x9b"
        "31m",
        "\033c", "\033[?1049h", "\033P+q\033\\", "\033[200~", "\033[0m",
        "2026-01-31", "20"}},
      {"invalid UTF-8",
       {"\xff\xfe", "\xc3\x28", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
        "\xe2\x82", "\x80\x80\x80\x80", "\xf0\x9f\x98", "M\xc3\xbc\xc3",
        "2026-01-31", "20"}},
      {"paths",
       {"../../../../etc/passwd", "/tmp/x", "..\\..\\x", "node_db.dbt", "/",
        "\\", "..", "../node_db.dbt", "C:\\CONFIG.SYS", "2026-01-31", ""}},
      // No field ends in CR: typed before the line feed, it is part of the
      // line end.
      {"control bytes and white space",
       {"\t1:249/108 ", " ", "a\rb", "\r ", "\b\x7f", "\x04x", "\x03", "\x15",
        "\v\f", "2026-01-31", "20"},
       "1:249/108"},
      {"empty fields",
       {"1:249/108", "", "", "", "", "", "", "", "", "2026-01-31", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    PipeResult result = box.run("a\n" + typed(c.record) + "d\nf\nq\n");
    Record kept = c.record;
    if (!c.node_stored.empty()) kept[0] = std::string(c.node_stored);
    EXPECT_TRUE(same_file(stored(kept), box.file("node_db.dbt")));
    EXPECT_NE(result.out.find(listing(kept)), std::string::npos)
        << "Display all users did not list the record as typed";
    std::string table = read_file(box.file("table")).value_or("");
    EXPECT_TRUE(table.starts_with("Node #")) << shown(table.substr(0, 80));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3)
        << "the table is not its header, rule and one row: "
        << shown(table.substr(0, 400));
    EXPECT_TRUE(table.ends_with("\r\n"));
    EXPECT_EQ(box.files(), (std::set<std::string>{"node_db.dbt", "table"}));
  }
}

// A byte 26 ends the console input: a record whose dialogue it cuts short
// is not stored, unless it falls in the last answer after some characters.
TEST(HostileInputTest, ByteTwentySixInAnAnswerEndsTheInput) {
  std::string first_ten = typed(kAnn).substr(0, typed(kAnn).rfind("20\n"));
  struct Case {
    const char* name;
    std::string input;
    std::optional<Record> stored;
  } cases[] = {
      {"in the menu command line", "a\x1a\n" + typed(kAnn), std::nullopt},
      {"in the node number", "a\n1:249\x1a/108\n" + typed(kAnn).substr(10),
       std::nullopt},
      {"in the city",
       "a\n" + typed(kAnn).substr(0, typed(kAnn).find("Ottawa")) +
           "Ott\x1a"
           "awa\nON\nK1A\nCanada\n2026-01-31\n20\n",
       std::nullopt},
      {"at the start of the amount", "a\n" + first_ten + "\x1a" + "20\nq\n",
       std::nullopt},
      {"in the amount", "a\n" + first_ten + "2\x1a" + "5\nd\n",
       with(kAnn, 10, "2")},
      {"after a megabyte in the amount",
       "a\n" + first_ten + std::string(kMegabyte, '9') + "\x1a" + kMegaLine +
           "\n",
       with(kAnn, 10, std::string(kMegabyte, '9'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.run(c.input);
    if (c.stored) {
      EXPECT_TRUE(same_file(stored(*c.stored), box.file("node_db.dbt")));
      EXPECT_EQ(box.files(), std::set<std::string>{"node_db.dbt"});
    } else {
      EXPECT_EQ(box.files(), std::set<std::string>{}) << "a file was created";
    }
  }
}

// A menu line runs at most one command, whatever follows its first byte,
// and the next line is read as the next command.
TEST(HostileInputTest, MenuCommandLines) {
  const std::string then_table = menu() + kTableHeader + menu();
  struct Case {
    const char* name;
    std::string line;
    std::string output;  // after the first menu
  } cases[] = {
      {"Table and a megabyte", "t" + kMegaLine, kTableHeader + then_table},
      {"a megabyte of noise", kMegaLine, kUnknown + then_table},
      {"NUL before a letter", "\0t"s, kUnknown + then_table},
      {"cursor key", "\033[A", kUnknown + then_table},
      {"escape alone", "\033", kUnknown + then_table},
      {"UTF-8 letter", "\xc3\xa4", kUnknown + then_table},
      {"invalid UTF-8", "\xff\xfeq", kUnknown + then_table},
      {"carriage return", "\r", kUnknown + then_table},
      {"a path", "../../q", kUnknown + then_table},
      // Input ends at the byte 26: the Table on the next line never runs.
      {"Table, byte 26 and a megabyte", "t\x1a" + kMegaLine,
       kTableHeader + menu()},
      {"byte 26 first", "\x1at", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    PipeResult result = box.run(c.line + "\nt\nq\n");
    EXPECT_TRUE(same_bytes(kStartup + menu() + c.output, result.out));
    EXPECT_EQ(box.files(), std::set<std::string>{});
  }
}

// Change Date refuses a word that is no date, however long or strange,
// with one line, and the date in force stays, in the menu and the table.
TEST(HostileInputTest, ChangeDateWords) {
  struct Case {
    const char* name;
    std::string line;
    bool refused;
    bool input_goes_on;  // false when a byte 26 ends it
  } cases[] = {
      {"a megabyte word", kMegaWord, true, true},
      {"a megabyte word and more", " " + kMegaWord + " t x", true, true},
      {"NUL bytes", "2026\0-07\0"s, true, true},
      {"a NUL alone", "\0"s, true, true},
      {"escape sequences", "\033[2J\033[31m2026-07-01", true, true},
      {"invalid UTF-8", "\xff\xfe\xc3", true, true},
      {"a path", "../../etc/passwd", true, true},
      {"a long number", std::string(5000, '9'), true, true},
      {"a date and a megabyte word", "2026-03-05" + kMegaWord, true, true},
      {"byte 26 in the word", "2026\x1a-07", true, false},
      // The dialogue met the end of input before its word: no change.
      {"byte 26 before the word",
       "  \x1a"
       "2026",
       false, false},
  };
  const std::string kDateAgain =
      "Please type the date as YYYY-MM-DD, such as 2026-12-17.\n";
  const std::string kRow =
      "1:249/108     Ann Smith              2026-01-31  $ 10.00\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.put("node_db.dbt", stored(kAnn));
    PipeResult result = box.run("c\n" + c.line + "\nt\nq\n");
    std::string expected = kStartup + menu() + kDatePrompt +
                           (c.refused ? kDateAgain : "") + menu();
    if (c.input_goes_on) expected += kTableHeader + kRow + menu();
    EXPECT_TRUE(same_bytes(expected, result.out));
  }
}

// Node numbers for Remove user and Modify record, each on a record of its
// own: the typed text is compared as exact bytes, however long or strange.
const std::vector<std::string>& hostile_nodes() {
  static const std::vector<std::string> nodes = {
      kMegaLine,   "../../../../etc/passwd",
      "/tmp/x",    "..\\..\\x",
      "\0"s,       "1:249/108\0"s,
      "\033[2J",   "\xff\xfe",
      "1:249/108", "",
  };
  return nodes;
}

std::vector<Record> hostile_node_records() {
  std::vector<Record> records;
  for (const std::string& node : hostile_nodes()) {
    records.push_back(with(kAnn, 0, node));
  }
  return records;
}

// One run removes the records one at a time, the megabyte first, and each
// removal finds exactly its own record.
TEST(HostileInputTest, RemoveHostileNodeNumbers) {
  std::vector<Record> records = hostile_node_records();
  records.push_back(kJoerg);  // never asked for
  Sandbox box;
  box.put("node_db.dbt", stored(records));
  std::string input, expected_out = kStartup + menu();
  for (const std::string& node : hostile_nodes()) {
    input += "r\n" + node + "\n";
    expected_out +=
        "\nWhat node to delete? Found Record and deleting ...\n" + menu();
  }
  PipeResult result = box.run(input + "q\n");
  EXPECT_TRUE(same_bytes(expected_out, result.out));
  EXPECT_TRUE(same_file(stored(kJoerg), box.file("node_db.dbt")));
  EXPECT_TRUE(same_file(stored({records[records.size() - 2], kJoerg}),
                        box.file("node_db.bak")));
  EXPECT_EQ(box.files(), (std::set<std::string>{"node_db.dbt", "node_db.bak"}));
}

TEST(HostileInputTest, ModifyHostileNodeNumbers) {
  const std::vector<Record> records = hostile_node_records();
  const std::string database = stored(records);
  const Record answers =
      with(with(with(kAnn, 0, "../../x"), 2, kMegaLine), 10, "10");
  // |records| with the one at |index| changed by |answers|.
  auto changed = [&](size_t index) {
    std::vector<Record> result = records;
    result[index] = with(answers, 10, "30");
    return stored(result);
  };
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> database;  // nullopt: as it was, no backup
  } cases[] = {
      {"the megabyte node", "m\n" + kMegaLine + "\n" + typed(answers),
       changed(0)},
      {"the NUL node", "m\n\0\n"s + typed(answers), changed(4)},
      {"the empty node", "m\n\n" + typed(answers), changed(9)},
      // Nothing is asked, so the lines that follow are menu commands.
      {"no match",
       "m\n" + kMegaLine + "x\nm\n" + kMegaLine.substr(0, kMegabyte - 1) +
           "\nm\n../node_db.dbt\nm\n1:249/108\x01\n",
       std::nullopt},
      {"byte 26 in the dialogue",
       "m\n/tmp/x\n" + typed(answers).substr(0, 30) + "\x1a" + typed(answers),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.put("node_db.dbt", database);
    box.run(c.input + "q\n");
    if (c.database) {
      EXPECT_TRUE(same_file(*c.database, box.file("node_db.dbt")));
      EXPECT_TRUE(same_file(database, box.file("node_db.bak")));
      EXPECT_EQ(box.files(),
                (std::set<std::string>{"node_db.dbt", "node_db.bak"}));
    } else {
      EXPECT_TRUE(same_file(database, box.file("node_db.dbt")));
      EXPECT_EQ(box.files(), std::set<std::string>{"node_db.dbt"});
    }
  }
}

// "/" in a string with "_", as receipt names have them.
// |name| as an error line quotes it, for a name whose first 60 bytes are
// ASCII: control characters become "?", and a name longer than 80 bytes is
// cut to its first 60 characters and "...".
std::string as_quoted(std::string_view name) {
  if (name.size() > 80) return as_quoted(name.substr(0, 60)) + "...";
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

std::string flattened(std::string path) {
  std::replace(path.begin(), path.end(), '/', '_');
  return path;
}

// Receipt names come from node numbers. Positions 0, 1 and 5 are left out
// of the name, so "AB" and the "X" at position 5 below are fillers that
// make the rest a path a careless program would follow.
TEST(HostileInputTest, ReceiptNamesNeverLeaveTheWorkingDirectory) {
  Sandbox box;
  const std::string& parent = box.parent();
  const std::string elsewhere = (std::filesystem::temp_directory_path() /
                                 ("vexlor-hostile-" + std::to_string(getpid())))
                                    .string();
  const std::string too_long = noise(kMegabyte, "\n\x1a/\\\0"s);
  struct Case {
    std::string node;
    std::string receipt;  // empty: cannot be created
    std::string target;   // where a careless program would write, or empty
  } cases[] = {
      {"AB../Xevil", ".._evil.txt", parent + "/evil.txt"},
      {"AB" + parent.substr(0, 3) + "X" + parent.substr(3) + "/abs",
       flattened(parent + "/abs") + ".txt", parent + "/abs.txt"},
      {"AB" + elsewhere.substr(0, 3) + "X" + elsewhere.substr(3),
       flattened(elsewhere) + ".txt", elsewhere + ".txt"},
      {"../../../../../../x", "_...._.._.._.._x.txt", "/x.txt"},
      {"/tmp/x", "mp_.txt", ""},
      {"C:\\..\\..\\x", "_...._x.txt", ""},
      // Cut at the NUL, the name would be the database's own.
      {"XXnodXe_db.dbt\0"s, "node_db.dbt_.txt", ""},
      {"..", ".txt", ""},
      {"1:249/108", "249108.txt", ""},
      // The longest name a directory entry holds, and one more.
      {std::string(254, 'n'), std::string(251, 'n') + ".txt", ""},
      {std::string(255, 'm'), "", ""},
      {too_long, "", ""},
  };
  std::vector<Record> records;
  std::set<std::string> expected_files = {"node_db.dbt", "bill1.txt"};
  std::string expected_err;
  for (const Case& c : cases) {
    records.push_back(with(kAnn, 0, c.node));
    if (!c.receipt.empty()) {
      expected_files.insert(c.receipt);
    } else {
      std::string name = c.node.substr(2, 3) + c.node.substr(6) + ".txt";
      // Control characters and those Windows forbids become "_" too.
      for (char& ch : name) {
        if (static_cast<unsigned char>(ch) < 32 ||
            std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) {
          ch = '_';
        }
      }
      expected_err +=
          "vexlor: " + as_quoted(name) + ": " + strerror(ENAMETOOLONG) + "\n";
    }
  }
  std::vector<bool> existed;
  for (const Case& c : cases) {
    existed.push_back(!c.target.empty() && std::filesystem::exists(c.target));
  }
  box.put("node_db.dbt", stored(records));
  box.put("bill1.txt", "%address\r\n");
  box.run("g\nq\n", expected_err);

  EXPECT_EQ(box.files(), expected_files);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(shown(c.node.substr(0, 60)));
    if (!c.receipt.empty()) {
      EXPECT_TRUE(same_file(c.node + "\r\n", box.file(c.receipt)));
    }
    if (!c.target.empty() && !existed[i]) {
      EXPECT_FALSE(std::filesystem::exists(c.target))
          << "written outside the working directory: " << c.target;
      std::error_code ignored;
      std::filesystem::remove(c.target, ignored);
    }
  }
  EXPECT_TRUE(same_file(stored(records), box.file("node_db.dbt")));
}

// A template of markers in every near-miss spelling, NULs, escapes, byte
// 26 and megabyte lines: only exact marker lines are replaced, every other
// line is copied byte for byte.
TEST(HostileInputTest, TemplateFullOfMarkersAndLongLines) {
  enum Kind { kCopied, kDate, kAddress, kBbs, kSysop, kTable };
  struct Line {
    std::string text;
    std::string_view eol;
    Kind kind;
  };
  const std::vector<Line> markers = {
      {"%date", "\r\n", kDate},       {"%address", "\n", kAddress},
      {"%bbsname", "\r\n", kBbs},     {"%sysopname", "\r\n", kSysop},
      {"%tableline", "\r\n", kTable},
  };
  std::vector<Line> lines = {
      {" %date", "\r\n", kCopied},
      {"%date ", "\r\n", kCopied},
      {"%DATE", "\n", kCopied},
      {"%date\r", "\r\n", kCopied},
      {"%date\0"s, "\r\n", kCopied},
      {"\0%date"s, "\r\n", kCopied},
      {"%date%address", "\r\n", kCopied},
      {"%tableline\t", "\r\n", kCopied},
      {"%", "\r\n", kCopied},
      {"%%date", "\r\n", kCopied},
      {"%da\x1a"
       "te",
       "\r\n", kCopied},
      {"\x1a", "\r\n", kCopied},
      {"\033[2J%date\033[0m", "\r\n", kCopied},
      {"%d\xc3\xa4te\xff", "\r\n", kCopied},
      {"", "\r\n", kCopied},
      {"\r", "\r\n", kCopied},
      {"a\rb", "\n", kCopied},
      {kMegaLine, "\r\n", kCopied},
      {[] {
         std::string repeated;
         while (repeated.size() < kMegabyte) repeated += "%date";
         return repeated;
       }(),
       "\n", kCopied},
  };
  for (int i = 0; i < 100; ++i) {
    lines.insert(lines.end(), markers.begin(), markers.end());
  }
  // A last marker without line end, followed by the end-of-file mark.
  lines.push_back({"%tableline", "", kTable});
  std::string bill;
  for (const Line& line : lines) bill += line.text + std::string(line.eol);
  bill += "\x1a";

  const std::string date = "2026-07-01";
  const Record ann = with(kAnn, 1, "\0\033[2J\xff\xfe Wall"s);
  const Record joerg = with(kJoerg, 1, noise(4096, "\n\x1a"));
  struct Receipt {
    const Record* record;
    std::string name;
    std::string row;
  } receipts[] = {
      {&ann, "249108.txt",
       "1:249/108      Ann Smith              2026-01-31  $-10.00\r\n"},
      {&joerg, "5020-1234.txt",
       "2:5020/1234    J\xC3\xB6rg M\xC3\xBCller            "
       "2025-12-01  $-22.50\r\n"},
  };
  // The node column as wide as 2:5020/1234, the longest node number.
  const std::string table_header =
      "Node #         Sysop Name             Date Paid     Bal. \r\n" +
      std::string(79, '-') + "\r\n";

  Sandbox box;
  box.put("node_db.dbt", stored({ann, joerg}));
  box.put("bill1.txt", bill);
  box.run("c\n" + date + "\ng\nq\n");

  EXPECT_EQ(box.files(),
            (std::set<std::string>{"node_db.dbt", "bill1.txt", "249108.txt",
                                   "5020-1234.txt"}));
  for (const Receipt& receipt : receipts) {
    SCOPED_TRACE(receipt.name);
    const Record& r = *receipt.record;
    std::string expected;
    for (const Line& line : lines) {
      switch (line.kind) {
        case kCopied:
          expected += line.text + "\r\n";
          break;
        case kDate:
          expected += date + "\r\n";
          break;
        case kAddress:
          expected += r[0] + "\r\n";
          break;
        case kBbs:
          expected += r[1] + "\r\n";
          break;
        case kSysop:
          expected += r[2] + "\r\n";
          break;
        case kTable:
          expected += table_header + receipt.row;
          break;
      }
    }
    EXPECT_TRUE(same_file(expected, box.file(receipt.name)));
  }
  EXPECT_TRUE(same_file(stored({ann, joerg}), box.file("node_db.dbt")));
  EXPECT_TRUE(same_file(bill, box.file("bill1.txt")));
}

// A database file that no Add wrote: the reading commands leave it alone,
// Add appends after it, and a rewrite keeps every record as it reads it.
TEST(HostileInputTest, GarbageDatabase) {
  const std::string every_byte = noise(255, "\n");
  // 65535 bytes, so that the CR LF after it straddles a 64 KiB boundary
  // of a reader with such a buffer.
  const std::string straddling = noise(65535, "\n\r\x1a");
  const Record big =
      with(with(with(kAnn, 0, straddling), 1, kMegaLine), 2, kMegaLine);
  std::string big_lines = stored(big);
  // The BBS name's line ends in a bare LF.
  big_lines.erase(straddling.size() + 2 + kMegaLine.size(), 1);

  struct Case {
    const char* name;
    std::string file;
    std::vector<Record> records;  // as the file reads
    std::string amount_after;     // of the last record, after adding 1
  } cases[] = {
      {"binary fields, lone CRs and a truncated record",
       "\x01\x02/\\\0\xff\033[2J\r\n"s + every_byte +
           "\r\n"
           "lone\rCR\n"
           "\r\r\n"
           "mid\x1a"
           "26\n"
           "\033]0;owned\007\r\n"
           "\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80\r\n"
           "\n"
           "\0\0\0\r\n"
           "9999-99-99\xff\r\n"
           "12.5garbage\r\n"
           "2:2/2\r\nBBS"s,
       {{"\x01\x02/\\\0\xff\033[2J"s, every_byte, "lone\rCR", "\r",
         "mid\x1a"
         "26",
         "\033]0;owned\007", "\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80", "",
         "\0\0\0"s, "9999-99-99\xff", "12.5garbage"},
        with(with(Record{}, 0, "2:2/2"), 1, "BBS")},
       "1"},
      {"megabyte lines and a last line without line end",
       big_lines + kMegaLine,
       {big, with(Record{}, 0, kMegaLine)},
       "1"},
      {"lone CRs and no line feed",
       "a\rb\rc",
       {with(Record{}, 0, "a\rb\rc")},
       "1"},
      {"whole records and the end-of-file mark",
       stored(kAnn) + "\x1a",
       {kAnn},
       "21"},
      {"the end-of-file mark inside a record",
       "1:1/1\r\nBB\x1a",
       {with(with(Record{}, 0, "1:1/1"), 1, "BB")},
       "1"},
      {"two bytes 26 ending a record cut short: the first is data",
       "1:1/1\r\nBB\x1a\x1a",
       {with(with(Record{}, 0, "1:1/1"), 1, "BB\x1a")},
       "1"},
      {"empty lines", "\r\n\r\n\n", {Record{}}, "1"},
      {"only the end-of-file mark", "\x1a", {}, ""},
  };
  const Record added = with(kJoerg, 10, "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("read only");
      Sandbox box;
      box.put("node_db.dbt", c.file);
      box.run("d\nt\nf\nq\n");
      EXPECT_TRUE(same_file(c.file, box.file("node_db.dbt")));
      EXPECT_EQ(box.files(), (std::set<std::string>{"node_db.dbt", "table"}));
    }
    {
      // The record goes after the last byte and after what completes a
      // record cut short, as it reads: removing it again leaves exactly
      // the records the file had.
      SCOPED_TRACE("add");
      Sandbox box;
      box.put("node_db.dbt", c.file);
      box.run("a\n" + typed(added) + "q\n");
      std::string before = c.file;
      if (before.ends_with('\x1a')) before.pop_back();
      std::string after = read_file(box.file("node_db.dbt")).value_or("");
      EXPECT_TRUE(after.starts_with(before));
      EXPECT_TRUE(after.ends_with(stored(added)));
      EXPECT_TRUE(std::all_of(after.begin() + before.size(),
                              after.end() - stored(added).size(),
                              [](char c) { return c == '\r' || c == '\n'; }))
          << "more than line ends between the old records and the new";
      box.run("r\n" + added[0] + "\nq\n");
      EXPECT_TRUE(same_file(stored(c.records), box.file("node_db.dbt")));
    }
    if (c.records.empty()) continue;
    {
      SCOPED_TRACE("remove the first");
      Sandbox box;
      box.put("node_db.dbt", c.file);
      box.run("r\n" + c.records.front()[0] + "\nq\n");
      EXPECT_TRUE(same_file(
          stored(std::vector<Record>(c.records.begin() + 1, c.records.end())),
          box.file("node_db.dbt")));
      EXPECT_TRUE(same_file(c.file, box.file("node_db.bak")));
    }
    {
      SCOPED_TRACE("remove none");
      Sandbox box;
      box.put("node_db.dbt", c.file);
      box.run("r\nno such node\nq\n");
      EXPECT_TRUE(same_file(c.file, box.file("node_db.dbt")));
      EXPECT_EQ(box.files(), std::set<std::string>{"node_db.dbt"});
    }
    {
      SCOPED_TRACE("modify the last");
      Sandbox box;
      box.put("node_db.dbt", c.file);
      box.run("m\n" + c.records.back()[0] + "\n" + typed(added) + "q\n");
      std::vector<Record> expected = c.records;
      expected.back() = with(added, 10, c.amount_after);
      EXPECT_TRUE(same_file(stored(expected), box.file("node_db.dbt")));
    }
  }
}

}  // namespace
