// --import and --check end to end, against a copy of a real nodelist:
// exact bytes on stdout, stderr and in the database.
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace {

// SetUp copies this list into lists/NODELIST.122, and several tests overwrite that copy with a
// list of their own.
const std::string kList = VEXLOR_SOURCE_DIR "/tests/data/NODELIST.122";
// The setting names lists/NODELIST with no day number; the tests write NODELIST.122 and later
// NODELIST.129 beside it, and expect --check to report against the .129 list once it exists.
const char kSettings[] = "[nodelist]\nfile = lists/NODELIST\n";
// Every imported record is expected to carry this date in its tenth field.
const char kToday[] = "2026-03-05";  // kFakeNow

// Every separator splits, so an empty input gives one empty part and a trailing separator gives a
// trailing empty part: split("a,,b", ",") is {"a", "", "b"}, and split("x\r\n", "\r\n") is {"x",
// ""}.
std::vector<std::string> split(std::string_view text, std::string_view by) {
  std::vector<std::string> parts;
  for (;;) {
    size_t at = text.find(by);
    // When nothing is found, at is npos and substr takes the whole rest as the last part.
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + by.size());
  }
}

// The nodelist writes blanks as underscores; the database holds them as spaces, so "Capital_Net"
// is stored as "Capital Net".
std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The CRC-16 of a nodelist, bit by bit: polynomial 0x1021, from 0.
unsigned crc16(std::string_view bytes) {
  // MSB first: each byte goes into the high eight bits, then eight shifts, with the polynomial
  // XORed in whenever the bit shifted out was set.
  unsigned crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= static_cast<unsigned>(byte) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      // The mask keeps the register at 16 bits, since unsigned is wider; without it a shifted-out
      // bit would stay in crc and change later steps.
      crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x1021) & 0xffff
                                : (crc << 1) & 0xffff;
    }
  }
  return crc;
}

// |lines| as a distributed list of day |day|, its CRC stated.
std::string distributed(const std::vector<std::string>& lines,
                        const std::string& date, int day) {
  // The CRC covers only these CR LF ended body lines, not the first line that states it and not
  // the final byte 26.
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  // Because the CRC is recomputed here, an edited list still reads as intact, so no CRC notice
  // mixes into the output the tests compare.
  return ";A FidoNet Nodelist for " + date + " -- Day number " +
         std::to_string(day) + " : " + std::to_string(crc16(body)) + "\r\n" +
         body + "\x1a";
}

// The lines after the first of the list as distributed.
std::vector<std::string> list_lines() {
  std::string bytes = read_file(kList).value_or("");
  // The list as distributed ends with the byte 26 after its last CR LF, so dropping it leaves text
  // that split ends with an empty part.
  bytes.pop_back();  // the byte 26
  std::vector<std::string> lines = split(bytes, "\r\n");
  // This drops the first line, which holds the date, day number and CRC, not entries.
  lines.erase(lines.begin());
  lines.pop_back();  // empty, after the last CR LF
  return lines;
}

// What --import appends for the list's entries of net 2:201, in order.
std::string stored_net_201(const std::vector<std::string>& lines) {
  std::string stored;
  int zone = 0;
  int net = 0;
  for (const std::string& line : lines) {
    // Blank lines and comment lines starting with ';' hold no entry.
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string> f = split(line, ",");
    // f[1] is the number after the keyword: a zone, region or net number on those lines, a node
    // number otherwise.
    int number = std::stoi(f[1]);
    // A Zone line starts zone Z and is itself Z:Z/0, so both zone and net become its number; a
    // Region or Host line is node 0 of its net. Any other keyword, such as Down, keeps the current
    // net.
    if (f[0] == "Zone") zone = net = number, number = 0;
    if (f[0] == "Region" || f[0] == "Host") net = number, number = 0;
    if (zone != 2 || net != 201) continue;
    // Record layout: address, system (f[2]), sysop (f[4]), phone (f[5]), empty, location (f[3]),
    // three empty fields, the import date, and an empty last field.
    std::string fields[11] = {"2:201/" + std::to_string(number),
                              spaced(f[2]),
                              spaced(f[4]),
                              spaced(f[5]),
                              "",
                              spaced(f[3]),
                              "",
                              "",
                              "",
                              kToday,
                              ""};
    // Each field ends in CR LF, so one record is eleven lines.
    for (const std::string& field : fields) stored += field + "\r\n";
  }
  return stored;
}

// Each test gets its own TempDir, so no database or list carries over from one test to the next.
class NodelistPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs.
    ASSERT_EQ(mkdir(dir_.file("lists").c_str(), 0777), 0);
    write_file(dir_.file("lists/NODELIST.122"), read_file(kList).value_or(""));
    write_file(dir_.file("vexlor.ini"), kSettings);
  }

  PipeResult run(const std::vector<std::string>& args) {
    // The program gets empty standard input; an empty failure means the harness could run it and
    // collect its output.
    PipeResult result = run_with_arguments(dir_.path(), args, "");
    EXPECT_EQ(result.failure, "");
    return result;
  }

  std::string database() {
    return read_file(dir_.file("node_db.dbt")).value_or("<none>");
  }

  TempDir dir_;
};

TEST_F(NodelistPipeTest, ImportOfANetTwiceAddsItOnce) {
  PipeResult first = run({"--import", "2:201"});
  EXPECT_EQ(first.out, "19 nodes added, 0 already in the database\n");
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(exited_with_zero(first.status));
  std::string expected = stored_net_201(list_lines());
  EXPECT_EQ(database(), expected);
  const std::string kHost =
      "2:201/0\r\nCapital Net\r\nOle Kjaer\r\n46-339-933-3565\r\n\r\n"
      "Haninge\r\n\r\n\r\n\r\n2026-03-05\r\n\r\n";
  // The Host line comes first in net 201, so its record, 2:201/0, opens the database.
  EXPECT_EQ(database().substr(0, kHost.size()), kHost);

  PipeResult second = run({"--import", "2:201"});
  EXPECT_EQ(second.out, "0 nodes added, 19 already in the database\n");
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(exited_with_zero(second.status));
  // The second import leaves the file byte for byte the same: nodes already stored are neither
  // appended again nor rewritten.
  EXPECT_EQ(database(), expected);
}

TEST_F(NodelistPipeTest, CheckAfterTheListChanged) {
  ASSERT_TRUE(exited_with_zero(run({"--import", "2:201"}).status));
  // Against the unchanged list, --check prints nothing and exits 0.
  PipeResult same = run({"--check"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "");
  EXPECT_TRUE(exited_with(same.status, 0));

  // A week later: 2:201/148 left, 2:201/329 went down, 2:201/777 joined.
  std::vector<std::string> lines;
  for (const std::string& line : list_lines()) {
    // Entry lines start with a comma when they have no keyword, so this matches node 148 and
    // prefixing "Down" turns ",329,..." into "Down,329,...".
    if (line.starts_with(",148,")) continue;
    if (line.starts_with(",329,")) {
      lines.push_back("Down" + line);
    } else {
      lines.push_back(line);
    }
    if (line.starts_with(",605,")) {
      lines.push_back(",777,New_Board,Kista,Eva_Berg,46-8-123,9600,CM");
    }
  }
  write_file(dir_.file("lists/NODELIST.129"),
             distributed(lines, "Friday, May 9, 2014", 129));
  PipeResult changed = run({"--check"});
  // Stored nodes are named by their database system name; the node that only the list has is named
  // by its list name, underscores turned to spaces.
  EXPECT_EQ(changed.out,
            "unlisted 2:201/148 www.fidoreader.com\n"
            "down 2:201/329 pippin.webbplatsen.se\n"
            "unbilled 2:201/777 New Board\n");
  EXPECT_EQ(changed.err, "");
  // Exit status 1 means --check found differences; 0 means none.
  EXPECT_TRUE(exited_with(changed.status, 1));
}

TEST_F(NodelistPipeTest, DamagedListServesWithOneNotice) {
  std::string bytes = read_file(kList).value_or("");
  // A one-byte change makes the stated CRC wrong.
  bytes[bytes.find("Capital_Net")] = 'K';
  write_file(dir_.file("lists/NODELIST.122"), bytes);
  PipeResult result = run({"--import", "2:201/0"});
  EXPECT_EQ(result.out, "1 node added, 0 already in the database\n");
  EXPECT_EQ(
      result.err,
      "vexlor: lists/NODELIST.122: its CRC is " +
          std::to_string(crc16(bytes.substr(
              bytes.find("\r\n") + 2, bytes.size() - bytes.find("\r\n") - 3))) +
          ", its first line says 51213; it may be damaged\n");
  // A CRC mismatch is only a notice: the import still succeeds and exits 0.
  EXPECT_TRUE(exited_with_zero(result.status));
  // The changed byte goes into the database as the list has it.
  EXPECT_EQ(database().substr(0, 20), "2:201/0\r\nKapital Net");
}

// A file that holds no entry is no nodelist: nothing can be checked or
// imported against it.
TEST_F(NodelistPipeTest, AListWithoutEntriesIsTrouble) {
  std::string cr_only = read_file(kList).value_or("");
  for (size_t at; (at = cr_only.find("\r\n")) != std::string::npos;) {
    // Only the LF of each CR LF is erased, leaving lines ended by a lone CR.
    cr_only.erase(at + 1, 1);
  }
  std::string random_bytes;
  uint32_t seed = 7;
  for (int i = 0; i < 65536; ++i) {
    // A fixed seed gives the same 65,536 bytes on every run; each byte is bits 16 to 23 of the
    // generator.
    seed = seed * 1103515245 + 12345;
    char c = static_cast<char>(seed >> 16);
    // With no comma anywhere, no line can split into entry fields.
    random_bytes += c == ',' ? '.' : c;  // no entry by chance
  }
  const struct {
    const char* name;
    std::string list;
  } kLists[] = {
      {"only the first line",
       ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 0"
       "\r\n\x1a"},
      {"CR-only line ends", cr_only},
      {"random bytes", random_bytes},
  };
  // Each of the three lists goes under both commands, and every one must give the same single
  // error line, status 2, and no database.
  for (const auto& list : kLists) {
    write_file(dir_.file("lists/NODELIST.122"), list.list);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check"},
          std::vector<std::string>{"--import", "2:201"}}) {
      SCOPED_TRACE(std::string(list.name) + ", " + args[0]);
      PipeResult result = run(args);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "vexlor: lists/NODELIST.122: no nodelist entries\n");
      EXPECT_TRUE(exited_with(result.status, 2));
      EXPECT_EQ(database(), "<none>");
    }
  }
}

// A node listed twice, in one net's lines or in a later segment of its
// net, is one node, as its last entry has it: for --import (its fields,
// and the counts), and for --check (its status, an unbilled node's name).
TEST_F(NodelistPipeTest, ANodeListedTwiceIsOneNodeAsItsLastEntrySays) {
  remove(dir_.file("lists/NODELIST.122").c_str());
  // Net 5020 comes in two segments with net 5021 between them. Node 1 is listed in both, node 4
  // twice in a row, node 2 Down and then plain, and node 3 plain and then Down.
  const std::vector<std::string> kHead = {
      "Zone,2,Europe,Brussels,Zone_Sysop,32-1,9600,CM",
      "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-0,9600,CM",
      ",1,Old_Name,Moscow,Old_Sysop,7-1,9600,CM",
      "Down,2,Two_BBS,Moscow,Two_Sysop,7-2,9600,CM",
      ",3,Three_BBS,Moscow,Three_Sysop,7-3,9600,CM",
      ",4,First_Four,Moscow,Four_Sysop,7-4,9600,CM",
      ",4,Second_Four,Moscow,Four_Sysop,7-4,9600,CM",
      "Host,5021,Other_Net,Tver,Other_Sysop,7-9,9600,CM",
      ",1,Other_One,Tver,Other_One,7-91,9600,CM",
      "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-0,9600,CM",
      ",1,New_Name,Moscow,New_Sysop,7-1b,9600,CM",
      ",2,Two_BBS,Moscow,Two_Sysop,7-2,9600,CM",
      "Down,3,Three_BBS,Moscow,Three_Sysop,7-3,9600,CM",
  };
  write_file(dir_.file("lists/NODELIST.122"),
             distributed(kHead, "Friday, May 2, 2014", 122));
  PipeResult first = run({"--import", "2:5020"});
  // Five distinct nodes, /0 to /4, though the Host line and nodes 1 to 4 each appear twice.
  EXPECT_EQ(first.out, "5 nodes added, 0 already in the database\n");
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(exited_with_zero(first.status));
  auto record = [](const std::string& node, const std::string& bbs,
                   const std::string& sysop, const std::string& phone) {
    return node + "\r\n" + bbs + "\r\n" + sysop + "\r\n" + phone +
           "\r\n\r\nMoscow\r\n\r\n\r\n\r\n" + kToday + "\r\n\r\n";
  };
  // Node 1 takes the second segment's fields and node 4 its second line.
  EXPECT_EQ(database(),
            record("2:5020/0", "Moscow Net", "Host Sysop", "7-0") +
                record("2:5020/1", "New Name", "New Sysop", "7-1b") +
                record("2:5020/2", "Two BBS", "Two Sysop", "7-2") +
                record("2:5020/3", "Three BBS", "Three Sysop", "7-3") +
                record("2:5020/4", "Second Four", "Four Sysop", "7-4"));
  PipeResult second = run({"--import", "2:5020"});
  EXPECT_EQ(second.out, "0 nodes added, 5 already in the database\n");
  EXPECT_TRUE(exited_with_zero(second.status));

  // A week later 2:5020/5 joined, listed twice: one line, the last name.
  std::vector<std::string> later = kHead;
  // Index 6 is ",4,Second_Four", so Five_Old goes just after First_Four, and Five_New closes the
  // list.
  later.insert(later.begin() + 6, ",5,Five_Old,Moscow,Five,7-5,300,CM");
  later.push_back(",5,Five_New,Moscow,Five,7-5,300,CM");
  write_file(dir_.file("lists/NODELIST.129"),
             distributed(later, "Friday, May 9, 2014", 129));
  PipeResult check = run({"--check"});
  // Node 3 is down because its last entry is; node 2 is not, since its last entry has no keyword;
  // node 5 appears once, under its last name.
  EXPECT_EQ(check.out,
            "down 2:5020/3 Three BBS\n"
            "unbilled 2:5020/5 Five New\n");
  EXPECT_EQ(check.err, "");
  EXPECT_TRUE(exited_with(check.status, 1));
}

// A pattern that matches no listed node says so, rather than adding none:
// 240 is a zone, and whoever typed it likely meant a net.
TEST_F(NodelistPipeTest, ImportOfWhatTheListLacksSaysSo) {
  const struct {
    const char* pattern;
    const char* err;
  } kCases[] = {
      {"240",
       "vexlor: --import: the nodelist lists no zone 240; a net is written "
       "Z:N, such as 2:5020\n"},
      {"2:9999", "vexlor: --import: the nodelist lists no net 2:9999\n"},
      {"2:201/9999",
       "vexlor: --import: the nodelist lists no node "
       "2:201/9999\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    // A zone, a net and a node pattern that the list lacks each give one error line, exit status
    // 2, and no database.
    PipeResult result = run({"--import", c.pattern});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(exited_with(result.status, 2));
    EXPECT_EQ(database(), "<none>");
  }
}

// The records are added even when the report of them cannot be written:
// the failure is told, and the exit status 1 says the import went
// through.
TEST_F(NodelistPipeTest, ImportReportToAFullStandardOutput) {
  // Writes to /dev/full fail with ENOSPC, so the report line cannot be written.
  PipeResult result = run_with_arguments(dir_.path(), {"--import", "2:201"}, "",
                                         std::chrono::seconds(60), "/dev/full");
  EXPECT_EQ(result.err, "vexlor: standard output: No space left on device\n");
  EXPECT_TRUE(exited_with(result.status, 1));
  // The records are stored all the same.
  EXPECT_EQ(database(), stored_net_201(list_lines()));
}

// Billed nodes are known by their address however they are written:
// leading zeros, ".0", blanks around, an "@domain" after.
TEST_F(NodelistPipeTest, BilledNodesByAddressNotBySpelling) {
  std::string db;
  // Five of net 201's nineteen nodes, each spelled differently from the list.
  for (const char* node : {"2:201/0148", "2:201/329.0", "02:201/499",
                           " 2:201/605 ", "2:201/0@fidonet"}) {
    db += std::string(node) + "\r\nB\r\nS\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
          kToday + "\r\n5\r\n";
  }
  write_file(dir_.file("node_db.dbt"), db);
  PipeResult imported = run({"--import", "2:201"});
  // The five spellings are matched to listed nodes, so 19 − 5 = 14 are added.
  EXPECT_EQ(imported.out, "14 nodes added, 5 already in the database\n");
  EXPECT_TRUE(exited_with_zero(imported.status));
  PipeResult check = run({"--check"});
  // A silent --check shows that none of the five is reported unlisted and that their listed twins
  // are not reported unbilled.
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "");
  EXPECT_TRUE(exited_with_zero(check.status));
}

// The nodelist fills in Add's prompts only on a terminal: through a pipe
// Add is what it was without one, byte for byte.
TEST_F(NodelistPipeTest, AddThroughAPipeIsAsWithoutANodelist) {
  const std::string kScript =
      "a\n2:201/394\nMy BBS\n\n\n\n\n\n\n\n2026-01-01\n5\nq\n";
  PipeResult with = run_piped(dir_.path(), kScript);
  std::string with_db = database();
  TempDir plain;
  // The same script in a directory that has neither a nodelist nor settings.
  PipeResult without = run_piped(plain.path(), kScript);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, "");
  EXPECT_TRUE(exited_with_zero(with.status));
  EXPECT_EQ(with_db,
            "2:201/394\r\nMy BBS\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
            "2026-01-01\r\n5\r\n");
  EXPECT_EQ(read_file(plain.file("node_db.dbt")), with_db);
}

TEST_F(NodelistPipeTest, TroubleIsOneLineAndExitStatusTwo) {
  const std::string kNoList =
      "vexlor: no nodelist set ([nodelist] file in vexlor.ini)\n";
  std::string cyrillic;
  // U+0416 takes two bytes in UTF-8: 41 × 2 = 82 bytes, but 41 characters.
  for (int i = 0; i < 41; ++i) cyrillic += "\u0416";  // 82 bytes
  struct Case {
    const char* name;
    std::string settings;  // vexlor.ini; empty: none
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"no settings", "", {"--check"}, kNoList},
      {"no settings, import", "", {"--import", "2:201"}, kNoList},
      {"no nodelist section", "[netmail]\n", {"--check"}, kNoList},
      {"unknown section",
       "[other]\n",
       {"--check"},
       "vexlor: vexlor.ini:1: unknown section [other]\n"},
      {"broken settings",
       "[nodelist]\nfile =\n",
       {"--check"},
       "vexlor: vexlor.ini:2: the value is empty\n"},
      {"missing list",
       "[nodelist]\nfile = lists/POINTLIST\n",
       {"--check"},
       "vexlor: lists/POINTLIST: No such file or directory\n"},
      // Longer than 80 bytes, but of fewer than 60 characters: shown whole.
      {"missing list, a long name of few characters",
       "[nodelist]\nfile = lists/" + cyrillic + "\n",
       {"--check"},
       "vexlor: lists/" + cyrillic + ": No such file or directory\n"},
      {"directory as list",
       "[nodelist]\nfile = lists\n",
       {"--import", "2"},
       "vexlor: lists: Is a directory\n"},
      {"bad pattern",
       kSettings,
       {"--import", "2:201/1.5"},
       "vexlor: --import: '2:201/1.5' is no zone, net or node (Z, Z:N or "
       "Z:N/F)\n"},
      {"no pattern",
       kSettings,
       {"--import"},
       "vexlor: --import needs a zone, net or node (Z, Z:N or Z:N/F)\n"
       "Try 'vexlor --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty settings string removes vexlor.ini, for the case of no settings at all; otherwise
    // the case's text replaces it.
    if (c.settings.empty()) {
      remove(dir_.file("vexlor.ini").c_str());
    } else {
      write_file(dir_.file("vexlor.ini"), c.settings);
    }
    PipeResult result = run(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(exited_with(result.status, 2));
    // No error case may create the database.
    EXPECT_EQ(database(), "<none>");
  }
}

}  // namespace
