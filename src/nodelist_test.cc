/*
 * Tests the nodelist reader, its CRC and date helpers, and how a list file is chosen and scanned,
 * mostly by writing bytes to a temporary file and collecting what read_nodelist() visits. Each
 * entry is copied into owning strings during its visit, because a NodelistEntry's views last only
 * that long. The parse cases do not write out their stated CRCs: with_header() computes them with
 * nodelist_crc(). The cases therefore test which bytes the reader sums and how it handles line
 * ends, while the CRC function has its own check-value test.
 */
#include "nodelist.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// An entry as plain values, to compare and print.
struct Entry {
  std::string address;
  std::string status;
  std::string system;
  std::string location;
  std::string sysop;
  std::string phone;

  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.address << " [" << e.status << "] " << e.system << " | "
      << e.location << " | " << e.sysop << " | " << e.phone;
}

// Copies every view while the visit lasts, with the address in text form and the keyword as
// status_name() spells it, which is empty for a plain node.
Entry entry_of(const NodelistEntry& e) {
  return {format_fido_address(e.address), std::string(status_name(e.status)),
          std::string(e.system_name),     std::string(e.location),
          std::string(e.sysop),           std::string(e.phone)};
}

struct ReadResult {
  std::vector<Entry> entries;
  NodelistCheck check;
};

ReadResult read_bytes(const std::string& bytes) {
  ReadResult result;
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return result;
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  EXPECT_EQ(read_nodelist(
                file,
                [&](const NodelistEntry& e) {
                  result.entries.push_back(entry_of(e));
                  return true;
                },
                &result.check),
            0);
  fclose(file);
  return result;
}

std::string crlf(const std::string& lf) {
  std::string text;
  for (char c : lf) {
    // Adds a CR only before an LF that does not already follow one, so text already in CR LF form
    // is unchanged: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (c == '\n' && (text.empty() || text.back() != '\r')) text += '\r';
    text += c;
  }
  return text;
}

// |body| after a first line that states the CRC of its CR LF form, as
// distributed.
std::string with_header(const std::string& body, const char* eol = "\r\n") {
  std::string distributed = crlf(body);
  // The byte 26 that ends a list lies outside the CRC, so it is left out of the bytes summed,
  // though |body| keeps it.
  if (!distributed.empty() && distributed.back() == '\x1a') {
    distributed.pop_back();
  }
  // Only the CRC uses the CR LF form. The first line ends in |eol| and |body| keeps its own line
  // ends, so an LF list can state the CRC of its distributed form.
  return ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : " +
         std::to_string(nodelist_crc(0, distributed)) + eol + body;
}

std::string read_data_file() {
  return read_file(VEXLOR_SOURCE_DIR "/tests/data/NODELIST.122");
}

TEST(NodelistCrc, IsCcittXmodem) {
  // The check value of CRC-16/XMODEM: polynomial 0x1021, starting at 0.
  EXPECT_EQ(nodelist_crc(0, "123456789"), 0x31C3);
  EXPECT_EQ(nodelist_crc(nodelist_crc(0, "1234"), "56789"), 0x31C3);
}

struct ParseCase {
  const char* name;
  std::string bytes;
  std::vector<Entry> entries;
  bool intact;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Zone and Region lines give the net to the plain nodes after them, Host starts a net, and a Hub
// is a node in its net. The lower-case "hold" comes back as "Hold", so keywords match in any case.
const char kNet[] =
    "Zone,2,Europe,Brussels,Ann_Smith,32-1,9600,CM\n"
    ";S a comment\n"
    ",5,Zone_Node,Liege,Bo_Li,32-2,9600\n"
    "Region,20,Sweden,Saeve,Cy_Dahl,46-1,2400\n"
    ",228,HAM-BOX,Mariehamn_Aland,Di_Ek,358-1,9600\n"
    "Host,201,Capital_Net,Haninge,Ed_Fors,46-2,9600\n"
    "Hub,100,The_Hub,Haninge,Fi_Gran,46-3,9600\n"
    "Pvt,394,YbNet,Norrtelje,Gu_Holm,-Unpublished-,9600\n"
    "hold,395,Held,Umea,Hu_Ivar,46-4,9600\n"
    "Down,396,Gone,Lulea,In_Jak,46-5,9600\n"
    "\x1a";

const std::vector<Entry> kNetEntries = {
    {"2:2/0", "Zone", "Europe", "Brussels", "Ann Smith", "32-1"},
    {"2:2/5", "", "Zone Node", "Liege", "Bo Li", "32-2"},
    {"2:20/0", "Region", "Sweden", "Saeve", "Cy Dahl", "46-1"},
    {"2:20/228", "", "HAM-BOX", "Mariehamn Aland", "Di Ek", "358-1"},
    {"2:201/0", "Host", "Capital Net", "Haninge", "Ed Fors", "46-2"},
    {"2:201/100", "Hub", "The Hub", "Haninge", "Fi Gran", "46-3"},
    {"2:201/394", "Pvt", "YbNet", "Norrtelje", "Gu Holm", "-Unpublished-"},
    {"2:201/395", "Hold", "Held", "Umea", "Hu Ivar", "46-4"},
    {"2:201/396", "Down", "Gone", "Lulea", "In Jak", "46-5"},
};

std::vector<ParseCase> parse_cases() {
  std::string net = crlf(kNet);
  std::vector<Entry> first_two(kNetEntries.begin(), kNetEntries.begin() + 2);
  std::vector<Entry> up_to_region(kNetEntries.begin(), kNetEntries.begin() + 3);
  // Cut just before "_Dahl", the last line still yields an entry from what is left: its sysop is
  // "Cy" and the fields after it are empty.
  up_to_region.back().sysop = "Cy";
  up_to_region.back().phone = "";
  // A list without its final byte 26 stays intact, and once that byte is met, "junk" after it is
  // neither visited nor summed. Without a header line, the first line is still read as an entry,
  // but no CRC is stated. Unknown keywords, a number too big or not a number, and blank lines are
  // passed over, and a short entry has its missing fields empty.
  return {
      {"CrLfEnds", with_header(net), kNetEntries, true},
      {"LfEnds", with_header(kNet, "\n"), kNetEntries, true},
      {"WithoutTheFinalMark", with_header(net.substr(0, net.size() - 1)),
       kNetEntries, true},
      {"DamagedByte",
       [&] {
         std::string bytes = with_header(net);
         // The entry is still delivered, now with "saeve", and only the CRC shows the change.
         bytes[bytes.find("Saeve")] = 's';
         return bytes;
       }(),
       [] {
         auto entries = kNetEntries;
         entries[2].location = "saeve";
         return entries;
       }(),
       false},
      {"CutShortInALine",
       with_header(net).substr(0, with_header(net).find("_Dahl")), up_to_region,
       false},
      {"MarkEndsTheList",
       with_header(net.substr(0, net.find("Region")) + "\x1a") + "junk\r\n",
       first_two, true},
      {"NoHeaderLine", net, kNetEntries, false},
      {"OtherLinesPassedOver",
       with_header("Zone,1,North_America,X,A,1,9600\n"
                   "Boss,1:2/3\n"
                   "Point,1,P,X,A,1,9600\n"
                   ",70000,Too_Big,X,A,1,9600\n"
                   ",x1,Not_A_Number,X,A,1,9600\n"
                   "\n"
                   "  \n"
                   ",7,Short\n"
                   "\x1a"),
       {{"1:1/0", "Zone", "North America", "X", "A", "1"},
        {"1:1/7", "", "Short", "", "", ""}},
       true},
  };
}

class NodelistParse : public testing::TestWithParam<ParseCase> {};

TEST_P(NodelistParse, EntriesAndCrc) {
  const ParseCase& c = GetParam();
  ReadResult result = read_bytes(c.bytes);
  EXPECT_EQ(result.entries, c.entries);
  EXPECT_EQ(result.check.intact(), c.intact)
      << "stated " << result.check.stated << " computed "
      << result.check.computed;
}

INSTANTIATE_TEST_SUITE_P(Lists, NodelistParse, testing::ValuesIn(parse_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(NodelistRead, StopsWhenTheVisitorSaysSo) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::string bytes = with_header(kNet);
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  int seen = 0;
  NodelistCheck check;
  // The visitor returns false on its third call; the read ends there with 0 and no fourth visit.
  EXPECT_EQ(read_nodelist(
                file, [&](const NodelistEntry&) { return ++seen < 3; }, &check),
            0);
  EXPECT_EQ(seen, 3);
  fclose(file);
}

TEST(NodelistRead, LineLongerThanTheBufferCountsOnlyInTheCrc) {
  std::string huge(200000, 'x');
  // A CR just before the buffer's end must still pair with its LF.
  huge[(1 << 16) - 1] = '\r';
  // The line of x's starts like a plain node but holds no number, so it is no entry. The entries
  // around it must still be found, and all its bytes summed, for the CRC to match.
  std::string body =
      std::string(",1,Before,X,A,1\n,") + huge + "\n,3,After,X,A,1\n";
  ReadResult result = read_bytes(with_header("Host,9,N,X,A,1\n" + body));
  std::vector<std::string> addresses;
  for (const Entry& e : result.entries) addresses.push_back(e.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{"0:9/0", "0:9/1", "0:9/3"}));
  EXPECT_TRUE(result.check.intact());
}

TEST(NodelistRead, TheDistributedListIsIntact) {
  std::string bytes = read_data_file();
  ASSERT_FALSE(bytes.empty());
  ReadResult crlf = read_bytes(bytes);
  EXPECT_EQ(crlf.entries.size(), 2687u);
  EXPECT_TRUE(crlf.check.intact());
  EXPECT_TRUE(crlf.check.ended);
  EXPECT_EQ(crlf.check.stated, 51213);

  std::string lf;
  for (char c : bytes) {
    // Dropping every CR gives the list as a text tool might leave it, which must yield the same
    // entries and stay intact.
    if (c != '\r') lf += c;
  }
  ReadResult lf_result = read_bytes(lf);
  EXPECT_EQ(lf_result.entries, crlf.entries);
  EXPECT_TRUE(lf_result.check.intact());

  ReadResult half = read_bytes(bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(half.check.intact());
  EXPECT_FALSE(half.check.ended);
  // The last entry visited may be cut mid-line, with fields short as in CutShortInALine, so it is
  // dropped before the comparison.
  ASSERT_LT(half.entries.size(), crlf.entries.size());
  ASSERT_GT(half.entries.size(), 1000u);
  // Whole entries before the cut are as in the whole list.
  half.entries.pop_back();
  EXPECT_TRUE(std::equal(half.entries.begin(), half.entries.end(),
                         crlf.entries.begin()));
}

TEST(NodelistDate, FromTheFirstLine) {
  struct {
    const char* line;
    int date;
  } cases[] = {
      {";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 51213",
       20140502},
      {";A FidoNet Nodelist for Tuesday, December 31, 2013 -- Day number 365 "
       ": 1",
       20131231},
      {";A fsxNet Nodelist for Monday, jan 05, 2026 -- Day number 5 : 7",
       20260105},
      {";A FidoNet Nodelist", 0},
      {";A FidoNet Nodelist for Friday, Mai 2, 2014", 0},
      // A day no month has would pass for a later month.
      {";A FidoNet Nodelist for Friday, May 0, 2014", 0},
      {";A FidoNet Nodelist for Friday, May 150, 2014", 0},
      {"", 0},
  };
  // Dates come back as yyyymmdd whatever the network name or the month's case or length. An
  // unknown month name, or a day of 0 or 150, gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(nodelist_date(c.line), c.date) << c.line;
}

class NodelistFiles : public TempDirTest {};

// A list of its first line and end mark alone: it states a CRC of 0, holds no entry, and carries
// the date resolve_nodelist() compares.
std::string list_of(const char* date_line) {
  return std::string(";A FidoNet Nodelist for ") + date_line +
         " -- Day number 1 : 0\r\n\x1a";
}

TEST_F(NodelistFiles, NameWithoutExtensionIsTheNewestByDate) {
  ASSERT_EQ(mkdir("lists", 0777), 0);
  // The choice goes by the first line's date, not the extension: .365 holds the oldest date and
  // nodelist.999 has none. NODELIST.12 and NODEDIFF.129 carry a later date yet are not chosen.
  write_file("lists/NODELIST.365", list_of("Tuesday, December 31, 2013"));
  write_file("lists/NODELIST.122", list_of("Friday, May 2, 2014"));
  write_file("lists/NODELIST.115", list_of("Friday, April 25, 2014"));
  write_file("lists/nodelist.999", "no header at all\r\n");
  write_file("lists/NODELIST.12", list_of("Friday, May 9, 2014"));
  write_file("lists/NODEDIFF.129", list_of("Friday, May 9, 2014"));
  std::string file;
  EXPECT_EQ(resolve_nodelist("lists/NODELIST", &file), 0);
  EXPECT_EQ(file, "lists/NODELIST.122");

  // Lower case too, as a Unix system may keep them.
  EXPECT_EQ(resolve_nodelist(dir_ + "/lists/nodelist", &file), 0);
  // The directory is kept as given, here an absolute one, while the file name comes as found on
  // disk.
  EXPECT_EQ(file, dir_ + "/lists/NODELIST.122");

  // A file that exists is the list itself.
  write_file("lists/NODELIST", list_of("Friday, May 2, 2014"));
  EXPECT_EQ(resolve_nodelist("lists/NODELIST", &file), 0);
  EXPECT_EQ(file, "lists/NODELIST");

  EXPECT_EQ(resolve_nodelist("lists/POINTS", &file), ENOENT);
  // A name with an extension that does not exist is not searched for; a missing directory gives
  // ENOENT as a missing list does.
  EXPECT_EQ(resolve_nodelist("lists/NODELIST.200", &file), ENOENT);
  EXPECT_EQ(resolve_nodelist("missing/NODELIST", &file), ENOENT);
}

// A list that holds no entry fails the scan in one line, with what the
// caller does about it; the entries of one that does are counted.
TEST_F(NodelistFiles, NoEntriesIsNoNodelist) {
  write_file("EMPTY", list_of("Friday, May 2, 2014"));
  write_file("ONE",
             ";A FidoNet Nodelist for Friday, May 2, 2014\r\n"
             "Zone,2,Europe,B,Geert,32-1,9600,CM\r\n"
             ",1,Node,B,Sysop,32-2,9600,CM\r\n\x1a");
  size_t visited = 0;
  auto count = [&](const NodelistEntry&) { return ++visited, true; };
  testing::internal::CaptureStderr();
  // Each failure is one line ending in "; " and |outcome|. ONE's missing CRC draws only a notice,
  // and its scan succeeds with two visits.
  EXPECT_FALSE(scan_nodelist("EMPTY", count, nullptr, "no netmail posted"));
  EXPECT_FALSE(scan_nodelist("MISSING", count, nullptr, "so there"));
  EXPECT_TRUE(scan_nodelist("ONE", count));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexlor: EMPTY: no nodelist entries; no netmail posted\n"
            "vexlor: MISSING: No such file or directory; so there\n"
            "vexlor: ONE: no CRC in its first line; it may be damaged\n");
  EXPECT_EQ(visited, 2u);
  FILE* file = fopen("ONE", "rb");
  ASSERT_NE(file, nullptr);
  NodelistCheck check;
  EXPECT_EQ(read_nodelist(file, count, &check), 0);
  fclose(file);
  EXPECT_EQ(check.entries, 2u);
}

TEST_F(NodelistFiles, InTheWorkingDirectory) {
  write_file("NODELIST.122", list_of("Friday, May 2, 2014"));
  std::string file;
  // A bare name is looked for in the working directory, and no directory part is added to the
  // result.
  EXPECT_EQ(resolve_nodelist("NODELIST", &file), 0);
  EXPECT_EQ(file, "NODELIST.122");
}

}  // namespace
