/*
 * Tests for parsing node patterns, --import, --check and the lookup for Add, each run against
 * files written into a temporary directory by the Roster fixture. distributed() turns plain lines
 * into a list file with its header and end byte, kList is the shared sample list, and stored()
 * builds the database records the results are compared with. output_of() runs a command into a
 * temporary file and hands back what it wrote along with its status.
 */
#include "roster.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "database.h"
#include "test_util.h"

namespace {

// |lines| (LF ends) as a distributed list: CR LF, a first line stating
// the CRC, the byte 26 at the end.
std::string distributed(const std::string& lines) {
  std::string body;
  for (char c : lines) {
    // Each LF gets a CR before it, so "a\nb\n" becomes "a\r\nb\r\n"; the CRC in the first line
    // covers only this converted body.
    if (c == '\n') body += '\r';
    body += c;
  }
  return ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : " +
         std::to_string(nodelist_crc(0, body)) + "\r\n" + body + "\x1a";
}

// Zone 2 holds net 201 (host, 111, Pvt 394 and Down 396) and net 203 (host and 5); zone 1 has no
// nets. Underscores in names come back as spaces in the stored records.
const char kList[] =
    "Zone,2,Europe,Brussels,Ann_Smith,32-1,9600,CM\n"
    "Host,201,Capital_Net,Haninge,Ed_Fors,46-2,9600\n"
    ",111,Capital_City,Haninge,Asa_Jensen,46-493,300,CM\n"
    "Pvt,394,YbNet,Norrtelje,Gu_Holm,-Unpublished-,9600\n"
    "Down,396,Gone,Lulea,In_Jak,46-5,9600\n"
    "Host,203,West_Net,Sweden,Lars_Kjaer,46-88,38400,CM\n"
    ",5,Westend,Boras,Ole_Ek,46-7,9600\n"
    "Zone,1,North_America,Here,Uwe_Schmidt,1-54,9600\n";

// A stored record of the fields given, the rest empty.
std::string stored(const std::string& node, const std::string& bbs,
                   const std::string& sysop, const std::string& phone,
                   const std::string& city, const std::string& date) {
  // Fields left unset stay empty in the formatted record.
  node_record record;
  record.node_number = node;
  record.bbs_name = bbs;
  record.sysop_name = sysop;
  record.phone_number = phone;
  record.city = city;
  record.date_paid = date;
  return format_record(record);
}

class Roster : public TempDirTest {
 protected:
  // Runs |command| with an output file and returns what it wrote.
  template <typename Command>
  std::string output_of(Command command, int* status) {
    // The file is rewound only after the command returns, so everything it wrote, flushed or not,
    // is read back.
    FILE* out = tmpfile();
    EXPECT_NE(out, nullptr);
    *status = command(out);
    std::string text;
    rewind(out);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, out)) > 0) {
      text.append(buffer, got);
    }
    fclose(out);
    return text;
  }

  std::string import(const char* pattern_text, int* status) {
    NodePattern pattern;
    // A pattern that does not parse fails the test, naming the text.
    EXPECT_TRUE(parse_node_pattern(pattern_text, &pattern)) << pattern_text;
    return output_of(
        [&](FILE* out) {
          // Only NODELIST.122 is written; the tests pass the base name and the list is found from
          // it, as the lookup line checked at 774 shows.
          return import_nodes("NODELIST", pattern, "2026-12-17", out);
        },
        status);
  }

  std::string check(int* status) {
    return output_of([&](FILE* out) { return check_roster("NODELIST", out); },
                     status);
  }
};

// Points and domains are refused outright. "2:" is padded to "2:/0", and "2:201/" already has its
// slash, so the address parser rejects both.
TEST(NodePattern, ZoneNetOrNode) {
  struct {
    const char* text;
    bool ok;
    int parts;
  } cases[] = {
      {"2", true, 1},
      {"2:201", true, 2},
      {"2:201/394", true, 3},
      {"2:201/394.1", false, 0},
      {"2:201/394@fidonet", false, 0},
      {"", false, 0},
      {"2:", false, 0},
      {"x", false, 0},
      {"2:201/", false, 0},
      {"70000", false, 0},
  };
  for (const auto& c : cases) {
    NodePattern pattern;
    EXPECT_EQ(parse_node_pattern(c.text, &pattern), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pattern.parts, c.parts) << c.text;
    }
  }
  FidoAddress address;
  // Node numbers may carry spaces and a domain; the domain is dropped, and a number without a zone
  // is refused.
  EXPECT_TRUE(parse_node_number(" 2:5020/1234.5@fidonet ", &address));
  EXPECT_EQ(format_fido_address(address), "2:5020/1234.5");
  EXPECT_FALSE(parse_node_number("201/329", &address));
  EXPECT_FALSE(parse_node_number("", &address));
  NodePattern net;
  ASSERT_TRUE(parse_node_pattern("2:201", &net));
  // A net pattern takes the net's host (node 0) and its nodes, but no other net or zone.
  EXPECT_TRUE(pattern_matches(net, {2, 201, 0, 0}));
  EXPECT_TRUE(pattern_matches(net, {2, 201, 394, 0}));
  EXPECT_FALSE(pattern_matches(net, {2, 203, 5, 0}));
  EXPECT_FALSE(pattern_matches(net, {1, 201, 5, 0}));
}

// The database bills 2:201/111 and ends in a record cut after its sysop line. Net 201 lists four
// nodes, and 111 is already billed, which gives 3 added and 1 present.
TEST_F(Roster, ImportAddsTheNetOnceAndCompletesACutRecord) {
  write_file("NODELIST.122", distributed(kList));
  // The last record was cut short after its sysop.
  std::string before = stored("2:201/111", "Mine", "Me", "", "", "2025-01-01") +
                       "2:201/1\r\nCut\r\nSysop";
  write_file(kDatabaseFile, before);
  int status;
  EXPECT_EQ(import("2:201", &status),
            "3 nodes added, 1 already in the database\n");
  EXPECT_EQ(status, 0);
  std::string after = read_file(kDatabaseFile);
  // One CR LF ends the cut sysop line and eight more give the cut record's empty remaining fields,
  // so the new records start on a record boundary.
  std::string completion = "\r\n";  // the sysop's line end
  for (int i = 0; i < 8; ++i) completion += "\r\n";
  EXPECT_EQ(after, before + completion +
                       stored("2:201/0", "Capital Net", "Ed Fors", "46-2",
                              "Haninge", "2026-12-17") +
                       stored("2:201/394", "YbNet", "Gu Holm", "-Unpublished-",
                              "Norrtelje", "2026-12-17") +
                       stored("2:201/396", "Gone", "In Jak", "46-5", "Lulea",
                              "2026-12-17"));
  // A second import finds all four nodes billed and leaves the file as it was.
  EXPECT_EQ(import("2:201", &status),
            "0 nodes added, 4 already in the database\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(kDatabaseFile), after);
}

TEST_F(Roster, ImportOfAZoneANodeAndNothing) {
  write_file("NODELIST.122", distributed(kList));
  int status;
  EXPECT_EQ(import("2:203/5", &status),
            "1 node added, 0 already in the database\n");
  EXPECT_EQ(read_file(kDatabaseFile), stored("2:203/5", "Westend", "Ole Ek",
                                             "46-7", "Boras", "2026-12-17"));
  // Zone 2 has seven entries, the zone line among them, and 2:203/5 is already billed, so six are
  // added.
  EXPECT_EQ(import("2", &status), "6 nodes added, 1 already in the database\n");
  EXPECT_EQ(status, 0);
  // A zone the list does not have adds nothing, and says so.
  testing::internal::CaptureStderr();
  // An unknown zone writes nothing to |out| and reports the hint about nets on stderr.
  EXPECT_EQ(import("3", &status), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexlor: --import: the nodelist lists no zone 3; a net is written "
            "Z:N, such as 2:5020\n");
  EXPECT_EQ(status, 2);
}

TEST_F(Roster, ImportWithoutTheListChangesNothing) {
  write_file(kDatabaseFile, stored("2:201/111", "Mine", "", "", "", ""));
  int status;
  // Without a list file the import fails before it opens the database.
  EXPECT_EQ(import("2:201", &status), "");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(read_file(kDatabaseFile),
            stored("2:201/111", "Mine", "", "", "", ""));
}

TEST_F(Roster, CheckFindsWhoLeftWentDownAndJoined) {
  write_file("NODELIST.122", distributed(kList));
  write_file(kDatabaseFile,
             stored("2:201/396", "Gone Here", "", "", "", "") +
                 stored("2:201/111", "Mine", "", "", "", "") +
                 stored("2:201/77.3", "A Point", "", "", "", "") +
                 stored("2:201/111", "Mine Again", "", "", "", "") +
                 stored("not an address", "", "", "", "", "") +
                 stored("2:201/394.1", "Point of YbNet", "", "", "", ""));
  int status;
  // 111 appears twice, so its first record's name, Mine, stands. The point 77.3 has no listed
  // node, so it is unlisted. The point 394.1 makes 394 billed and Pvt is no difference, so 394
  // gets no line. Only net 201 is billed, so its host is the one unbilled node. "not an address"
  // is passed over.
  EXPECT_EQ(check(&status),
            "unbilled 2:201/0 Capital Net\n"
            "unlisted 2:201/77.3 A Point\n"
            "down 2:201/396 Gone Here\n");
  EXPECT_EQ(status, 1);

  // Every node of the net billed, none down: no difference.
  write_file("NODELIST.122",
             distributed("Zone,2,Europe,Brussels,Ann_Smith,32-1,9600,CM\n"
                         "Host,201,Capital_Net,Haninge,Ed_Fors,46-2,9600\n"
                         ",111,Capital_City,Haninge,Asa_Jensen,46-493,300\n"
                         "Hold,394,YbNet,Norrtelje,Gu_Holm,-Unpublished-\n"
                         "Host,203,West_Net,Sweden,Lars_Kjaer,46-88,38400\n"));
  write_file(kDatabaseFile, stored("2:201/0", "Host", "", "", "", "") +
                                stored("2:201/111", "Mine", "", "", "", ""));
  // The host of net 203 is not reported: no node of that net is billed.
  EXPECT_EQ(check(&status), "unbilled 2:201/394 YbNet\n");
  EXPECT_EQ(status, 1);
  write_file(kDatabaseFile, read_file(kDatabaseFile) +
                                stored("2:201/394", "", "", "", "", ""));
  // The record has an empty BBS name, so the line ends at the address.
  EXPECT_EQ(check(&status), "hold 2:201/394\n");
  EXPECT_EQ(status, 1);
  write_file(kDatabaseFile, stored("2:201/0", "Host", "", "", "", "") +
                                stored("2:201/111", "Mine", "", "", "", ""));
  write_file("NODELIST.122",
             distributed("Zone,2,Europe,Brussels,Ann_Smith,32-1,9600,CM\n"
                         "Host,201,Capital_Net,Haninge,Ed_Fors,46-2,9600\n"
                         ",111,Capital_City,Haninge,Asa_Jensen,46-493,300\n"));
  // Every node of the billed net is billed and none is down or on hold, so nothing is written and
  // the status is 0.
  EXPECT_EQ(check(&status), "");
  EXPECT_EQ(status, 0);
}

TEST_F(Roster, LookUpForAdd) {
  write_file("NODELIST.122", distributed(kList));
  std::string line;
  node_record initial;
  ASSERT_TRUE(look_up_node("NODELIST", " 2:201/394 ", &line, &initial));
  EXPECT_EQ(line, "From the nodelist NODELIST.122 (Pvt):\n");
  // The node number is left empty; the record holds the BBS name, sysop, phone and city from the
  // Pvt entry.
  EXPECT_EQ(format_record(initial),
            "\r\nYbNet\r\nGu Holm\r\n-Unpublished-\r\n\r\nNorrtelje\r\n"
            "\r\n\r\n\r\n\r\n\r\n");
  ASSERT_TRUE(look_up_node("NODELIST", "2:203/5", &line, &initial));
  EXPECT_EQ(line, "From the nodelist NODELIST.122:\n");
  EXPECT_EQ(initial.bbs_name, "Westend");
  // An unlisted node, a point, a name and empty text all fail.
  for (const char* unknown : {"2:203/6", "2:201/394.1", "Capital City", ""}) {
    EXPECT_FALSE(look_up_node("NODELIST", unknown, &line, &initial)) << unknown;
  }
}

TEST_F(Roster, CheckWithoutListOrDatabase) {
  int status;
  // Without any list the scan fails, giving status 2.
  EXPECT_EQ(check(&status), "");
  EXPECT_EQ(status, 2);
  // No database bills nothing: the list holds no difference.
  write_file("NODELIST.122", distributed(kList));
  // With no database nothing is billed, so no net is billed and the list gives no difference.
  EXPECT_EQ(check(&status), "");
  EXPECT_EQ(status, 0);
}

}  // namespace
