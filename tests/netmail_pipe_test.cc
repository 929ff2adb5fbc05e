// G posting netmail, through pipes: the message files' exact bytes, their
// numbers, the settings' errors, a tosser racing the posting, and real
// FidoNet software (crashmail) reading what G wrote.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "screens.h"

namespace {

namespace fs = std::filesystem;

struct Node {
  std::string address;
  std::string sysop;
  std::string bbs = "A BBS";
  std::string date_paid = "2026-01-15";
  std::string amount = "20";
};

std::string stored(const Node& node) {
  std::string text;
  for (const std::string& field :
       {node.address, node.bbs, node.sysop, std::string("555-0100"),
        std::string("1 Main St"), std::string("Town"), std::string("ON"),
        std::string("K1A"), std::string("Canada"), node.date_paid,
        node.amount}) {
    text += field + "\r\n";
  }
  return text;
}

constexpr char kTemplate[] =
    "%date\r\n%sysopname\r\n%address\r\nThank you.\r\n";

// The receipt the template gives for |node| on the fake date.
std::string receipt(const Node& node) {
  return "2026-03-05\r\n" + node.sysop + "\r\n" + node.address +
         "\r\nThank you.\r\n";
}

constexpr char kSettings[] =
    "[netmail]\n"
    "directory = mail\n"
    "address = 1:249/100\n"
    "name = Billing Office\n";

// A working directory with a database of |nodes|, the template, the
// settings and an empty netmail directory.
class MailSetup {
 public:
  explicit MailSetup(const std::vector<Node>& nodes,
                     const std::string& settings = kSettings) {
    std::string db;
    for (const Node& node : nodes) db += stored(node);
    write_file(dir_.file("node_db.dbt"), db);
    write_file(dir_.file("bill1.txt"), kTemplate);
    write_file(dir_.file("vexlor.ini"), settings);
    fs::create_directory(dir_.file("mail"));
  }
  std::string file(std::string_view name) const { return dir_.file(name); }
  const std::string& path() const { return dir_.path(); }
  PipeResult generate() const { return run_piped(dir_.path(), "g\nq\n"); }
  // G billing as of |date|, set with C first.
  PipeResult generate_as_of(const std::string& date) const {
    return run_piped(dir_.path(), "c\n" + date + "\ng\nq\n");
  }

 private:
  TempDir dir_;
};

// A stored message read back.
struct Message {
  std::string from_name, to_name, subject, date;
  int dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
  std::vector<std::string> kludges;  // without the \x01 and the CR
  std::string text;                  // after the kludges, without the NUL
  bool ends_in_nul = false;
};

int word(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) |
         static_cast<unsigned char>(b[at + 1]) << 8;
}

Message parse(const std::string& b) {
  Message m;
  if (b.size() < 190) return m;
  m.from_name = b.c_str();
  m.to_name = b.c_str() + 36;
  m.subject = b.c_str() + 72;
  m.date = b.c_str() + 144;
  m.dest_node = word(b, 166);
  m.orig_node = word(b, 168);
  m.orig_net = word(b, 172);
  m.dest_net = word(b, 174);
  m.attribute = word(b, 186);
  std::string body = b.substr(190);
  m.ends_in_nul = !body.empty() && body.back() == '\0';
  if (m.ends_in_nul) body.pop_back();
  while (!body.empty() && body[0] == '\x01') {
    size_t end = body.find('\r');
    m.kludges.push_back(body.substr(1, end - 1));
    body.erase(0, end == std::string::npos ? body.size() : end + 1);
  }
  m.text = body;
  return m;
}

std::string cr_lines(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' ? '\r' : text[i];
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const Node kJohn = {"1:249/108", "John Smith"};
const Node kJuergenPoint = {"2:5020/1042.7", "J\xc3\xbcrgen M\xc3\xbcller"};

TEST(NetmailPipeTest, MessageBytes) {
  MailSetup setup({kJohn, kJuergenPoint});
  PipeResult r = setup.generate();
  ASSERT_TRUE(exited_with_zero(r.status)) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ((std::set<std::string>{"2.msg", "3.msg"}),
            list_dir(setup.file("mail")));
  std::string point = read_file(setup.file("mail/3.msg")).value_or("");
  ASSERT_GT(point.size(), 190u);
  // The header, field by field, in hex: names, subject, date (the clock
  // is faked; its seconds may tick), then the words from offset 164.
  std::string names = "Billing Office" + std::string(22, '\0') +
                      "J\xc3\xbcrgen M\xc3\xbcller" + std::string(21, '\0') +
                      "Receipt as of 2026-03-05" + std::string(48, '\0');
  EXPECT_EQ(hex(names), hex(point.substr(0, 144)));
  EXPECT_EQ("05 Mar 26  12:00:0", point.substr(144, 18));
  EXPECT_EQ(hex(std::string("\0", 1)), hex(point.substr(163, 1)));
  std::string words(
      "\x00\x00"   // times read
      "\x12\x04"   // destination node 1042
      "\x64\x00"   // origin node 100
      "\x00\x00"   // cost
      "\xf9\x00"   // origin net 249
      "\x9c\x13"   // destination net 5020
      "\x02\x00"   // destination zone
      "\x01\x00"   // origin zone
      "\x07\x00"   // destination point
      "\x00\x00"   // origin point
      "\x00\x00"   // reply to
      "\x01\x01"   // Private, Local
      "\x00\x00",  // next reply
      26);
  EXPECT_EQ(hex(words), hex(point.substr(164, 26)));
  // The kludges and the text, the MSGID's serial aside.
  std::string body = point.substr(190);
  std::regex msgid("\x01MSGID: 1:249/100 [0-9a-f]{8}\r");
  ASSERT_TRUE(std::regex_search(body, msgid)) << body;
  body = std::regex_replace(body, msgid, "\x01MSGID: 1:249/100 SERIAL\r");
  EXPECT_EQ(std::string("\x01INTL 2:5020/1042 1:249/100\r"
                        "\x01TOPT 7\r"
                        "\x01MSGID: 1:249/100 SERIAL\r"
                        "\x01"
                        "CHRS: UTF-8 4\r") +
                cr_lines(receipt(kJuergenPoint)) + std::string(1, '\0'),
            body);
  // Plain ASCII to a node: no TOPT, no CHRS.
  Message node = parse(read_file(setup.file("mail/2.msg")).value_or(""));
  ASSERT_EQ(2u, node.kludges.size());
  EXPECT_EQ("INTL 1:249/108 1:249/100", node.kludges[0]);
  EXPECT_EQ(cr_lines(receipt(kJohn)), node.text);
  // Every run and every message has MSGIDs of its own.
  Message first = parse(point);
  ASSERT_EQ(4u, first.kludges.size());
  EXPECT_NE(first.kludges[2], node.kludges[1]);
  // A later month's bills are new bills.
  ASSERT_TRUE(exited_with_zero(setup.generate_as_of("2026-04-01").status));
  std::set<std::string> ids;
  for (const std::string& name : list_dir(setup.file("mail"))) {
    for (const std::string& k :
         parse(read_file(setup.file("mail/" + name)).value_or("")).kludges) {
      if (k.starts_with("MSGID")) {
        EXPECT_TRUE(ids.insert(k).second) << k;
      }
    }
  }
  EXPECT_EQ(4u, ids.size());
}

TEST(NetmailPipeTest, AttributesSubjectAndCuts) {
  Node long_name = {"1:249/108",
                    std::string(33, 'x') + "\xe2\x82\xac" + "tail"};
  MailSetup setup({long_name}, std::string(kSettings) +
                                   "subject = " + std::string(61, 's') +
                                   " %date\nattributes = crash, killsent\n");
  ASSERT_TRUE(exited_with_zero(setup.generate().status));
  Message m = parse(read_file(setup.file("mail/2.msg")).value_or(""));
  EXPECT_EQ(std::string(33, 'x'), m.to_name);  // the euro sign goes whole
  EXPECT_EQ(std::string(61, 's') + " 2026-03-0", m.subject);  // 71 bytes
  EXPECT_EQ(0x0001 | 0x0100 | 0x0002 | 0x0080, m.attribute);
  EXPECT_TRUE(m.ends_in_nul);
}

// The numbers taken after the files already in the directory.
TEST(NetmailPipeTest, Numbering) {
  auto mark = [](int n) {
    std::string header(190, '\0');
    header[184] = static_cast<char>(n & 0xff);
    header[185] = static_cast<char>(n >> 8);
    return header + std::string(1, '\0');
  };
  static const struct {
    const char* name;
    std::map<std::string, std::string> files;
    std::set<std::string> added;
  } kCases[] = {
      {"an empty directory starts at 2", {}, {"2.msg", "3.msg"}},
      {"after the highest, over gaps",
       {{"4.msg", "x"}, {"17.msg", "x"}},
       {"18.msg", "19.msg"}},
      {"above the highwater mark when the tosser deleted what it sent",
       {{"1.msg", mark(300)}},
       {"301.msg", "302.msg"}},
      {"the highest file above the mark",
       {{"1.msg", mark(5)}, {"40.msg", "x"}},
       {"41.msg", "42.msg"}},
      // A tosser sends none of these, but moves its mark past them.
      {"above names a tosser counts though it sends none",
       {{"0099.msg", "x"}, {"98.MSG", "x"}},
       {"100.msg", "101.msg"}},
      {"names that are no message are passed over",
       {{"9.msg.bak", "x"}, {"x9.msg", "x"}},
       {"2.msg", "3.msg"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSetup setup({kJohn, kJuergenPoint});
    for (const auto& [name, bytes] : c.files) {
      write_file(setup.file("mail/" + name), bytes);
    }
    ASSERT_TRUE(exited_with_zero(setup.generate().status));
    std::set<std::string> expected = c.added;
    for (const auto& [name, bytes] : c.files) {
      expected.insert(name);
      EXPECT_EQ(bytes, read_file(setup.file("mail/" + name)));  // untouched
    }
    EXPECT_EQ(expected, list_dir(setup.file("mail")));
  }
}

// The later record of a node wins, as for its receipt; a node number that
// is no FidoNet address gets a notice and no message.
TEST(NetmailPipeTest, OneMessagePerNodeAndNoticesForBadNumbers) {
  Node first = {"1:249/108", "Old Name"};
  Node later = {"1:249/108", "New Name"};
  MailSetup setup(
      {first, {"1:70000/1", "Big"}, {"not a node", "Nobody"}, later});
  PipeResult r = setup.generate();
  EXPECT_TRUE(exited_with_zero(r.status));
  EXPECT_EQ(
      "vexlor: node 1:70000/1: no netmail, as it is not a FidoNet address\n"
      "vexlor: node not a node: no netmail, as it is not a FidoNet address\n",
      r.err);
  EXPECT_EQ((std::set<std::string>{"2.msg"}), list_dir(setup.file("mail")));
  Message m = parse(read_file(setup.file("mail/2.msg")).value_or(""));
  EXPECT_EQ("New Name", m.to_name);
  EXPECT_EQ(cr_lines(receipt(later)), m.text);
  EXPECT_EQ(receipt(later), read_file(setup.file("249108.txt")));
}

// The messages of the netmail directory, by the sysop each is to.
std::map<std::string, Message> messages_by_sysop(const MailSetup& setup) {
  std::map<std::string, Message> by;
  for (const std::string& name : list_dir(setup.file("mail"))) {
    Message m = parse(read_file(setup.file("mail/" + name)).value_or(""));
    EXPECT_TRUE(by.emplace(m.to_name, m).second) << m.to_name << " twice";
  }
  return by;
}

constexpr char kTableTemplate[] =
    "%date\r\n%sysopname\r\n%address\r\n%tableline\r\nThank you.\r\n";

// A node billed twice owes both: one receipt and one message show the two
// rows, $-60.00 and $-55.00, with the later record's sysop; a node of one
// record beside it keeps its receipt.
TEST(NetmailPipeTest, SeveralRecordsOfANodeMakeOneBill) {
  const Node early = {"2:5020/189", "Old Sysop", "A BBS", "2025-01-01", "10"};
  const Node later = {"2:5020/189", "New Sysop", "A BBS", "2025-02-01", "10"};
  MailSetup setup({early, kJohn, later});
  write_file(setup.file("bill1.txt"), kTableTemplate);
  PipeResult r = setup.generate();
  ASSERT_TRUE(exited_with_zero(r.status)) << r.err;
  EXPECT_EQ("", r.err);
  const std::string bill =
      "2026-03-05\r\nNew Sysop\r\n2:5020/189\r\n" + crlf(kTableHeader) +
      "2:5020/189    Old Sysop              2025-01-01  $-60.00\r\n"
      "2:5020/189    New Sysop              2025-02-01  $-55.00\r\n"
      "Thank you.\r\n";
  EXPECT_EQ(bill, read_file(setup.file("5020-189.txt")));
  EXPECT_EQ("2026-03-05\r\nJohn Smith\r\n1:249/108\r\n" + crlf(kTableHeader) +
                "1:249/108     John Smith             2026-01-15  $ 10.00\r\n"
                "Thank you.\r\n",
            read_file(setup.file("249108.txt")));
  std::map<std::string, Message> messages = messages_by_sysop(setup);
  ASSERT_EQ((std::vector<std::string>{"John Smith", "New Sysop"}), [&] {
    std::vector<std::string> names;
    for (const auto& [name, m] : messages) names.push_back(name);
    return names;
  }());
  EXPECT_EQ(cr_lines(bill), messages["New Sysop"].text);
  EXPECT_EQ("INTL 2:5020/189 1:249/100", messages["New Sysop"].kludges[0]);
}

// A node is its address, however it is written: four spellings of
// 2:5020/189 get one message holding the rows of all four, while each
// spelling keeps a receipt of its own, named after its text.
TEST(NetmailPipeTest, FourSpellingsOfOneNodeGetOneMessage) {
  MailSetup setup({{"2:5020/189", "A Sysop", "A BBS", "2025-01-01", "10"},
                   {"2:5020/0189", "B Sysop", "A BBS", "2025-02-01", "10"},
                   {"2:5020/189.0", "C Sysop", "A BBS", "2025-03-01", "10"},
                   {"02:5020/189", "D Sysop", "D BBS", "2025-04-01", "10"}});
  write_file(setup.file("bill1.txt"), kTableTemplate);
  PipeResult r = setup.generate();
  ASSERT_TRUE(exited_with_zero(r.status)) << r.err;
  EXPECT_EQ(
      "vexlor: node 02:5020/189: receipt written to 5020-189-2.txt, as "
      "5020-189.txt is taken\n",
      r.err);
  const std::string header = crlf(table_header(12));
  const std::string rows[] = {
      "2:5020/189      A Sysop                2025-01-01  $-60.00\r\n",
      "2:5020/0189     B Sysop                2025-02-01  $-55.00\r\n",
      "2:5020/189.0    C Sysop                2025-03-01  $-50.00\r\n",
      "02:5020/189     D Sysop                2025-04-01  $-45.00\r\n",
  };
  const struct {
    const char* file;
    std::string sysop, node, row;
  } kReceipts[] = {
      {"5020-189.txt", "A Sysop", "2:5020/189", rows[0]},
      {"5020-0189.txt", "B Sysop", "2:5020/0189", rows[1]},
      {"5020-189.0.txt", "C Sysop", "2:5020/189.0", rows[2]},
      {"5020-189-2.txt", "D Sysop", "02:5020/189", rows[3]},
  };
  for (const auto& c : kReceipts) {
    EXPECT_EQ("2026-03-05\r\n" + c.sysop + "\r\n" + c.node + "\r\n" + header +
                  c.row + "Thank you.\r\n",
              read_file(setup.file(c.file)))
        << c.file;
  }
  std::map<std::string, Message> messages = messages_by_sysop(setup);
  ASSERT_EQ(1u, messages.size());
  const Message& m = messages.begin()->second;
  EXPECT_EQ("D Sysop", m.to_name);
  EXPECT_EQ("INTL 2:5020/189 1:249/100", m.kludges.at(0));
  EXPECT_EQ(cr_lines("2026-03-05\r\nD Sysop\r\n02:5020/189\r\n" + header +
                     rows[0] + rows[1] + rows[2] + rows[3] + "Thank you.\r\n"),
            m.text);
}

// An "@domain" after an address and blanks around it are part of how it is
// written, not of the address: G posts to such nodes as --check and
// --import read them.
TEST(NetmailPipeTest, DomainAndBlanksAroundAnAddress) {
  static const struct {
    const char* written;
    const char* intl;
  } kCases[] = {
      {"2:5020/190@fidonet", "INTL 2:5020/190 1:249/100"},
      {" 2:5020/191 ", "INTL 2:5020/191 1:249/100"},
      {"\t2:5020/192.3@fidonet.org ", "INTL 2:5020/192 1:249/100"},
      {"1:249/108", "INTL 1:249/108 1:249/100"},
  };
  // The nodelist, when one is set, lists them by their address too.
  const std::string kList =
      ";A Test Nodelist for Friday, March 6, 2026 -- Day number 65 : 0\r\n"
      "Zone,1,Americas,Somewhere,Zone_Sysop,-Unpublished-,300\r\n"
      "Host,249,Net,Town,Host_Sysop,-Unpublished-,300\r\n"
      ",108,A_BBS,Town,The_Sysop,-Unpublished-,300\r\n"
      "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300\r\n"
      "Host,5020,Net,Town,Host_Sysop,-Unpublished-,300\r\n"
      ",190,A_BBS,Town,The_Sysop,-Unpublished-,300\r\n"
      ",191,A_BBS,Town,The_Sysop,-Unpublished-,300\r\n"
      ",192,A_BBS,Town,The_Sysop,-Unpublished-,300\r\n\x1a";
  for (const auto& c : kCases) {
    for (bool listed : {false, true}) {
      SCOPED_TRACE(std::string(c.written) + (listed ? ", listed" : ""));
      MailSetup setup(std::vector<Node>{{c.written, "The Sysop"}},
                      std::string(kSettings) +
                          (listed ? "[nodelist]\nfile = NODELIST\n" : ""));
      write_file(setup.file("NODELIST"), kList);
      PipeResult r = setup.generate();
      EXPECT_TRUE(exited_with_zero(r.status));
      // The list's CRC is left unstated: its notice, and nothing else.
      EXPECT_EQ(listed ? "vexlor: NODELIST: its CRC is " : "",
                r.err.substr(0, listed ? 29 : 0));
      EXPECT_EQ(std::string::npos, r.err.find("no netmail")) << r.err;
      std::map<std::string, Message> messages = messages_by_sysop(setup);
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(c.intl, messages["The Sysop"].kludges.at(0));
      EXPECT_EQ(cr_lines(receipt({c.written, "The Sysop"})),
                messages["The Sysop"].text);
    }
  }
}

// A bill to this system's own address would come back into its own
// netmail area: the receipt is written, no message posted, and a notice
// says why.
TEST(NetmailPipeTest, OwnAddressGetsNoNetmail) {
  const Node own = {"1:249/100", "Me Myself"};
  const Node own_spelled = {"1:249/0100.0", "Me Again"};
  const Node own_point = {"1:249/100.1", "My Point"};
  MailSetup setup({kJohn, own, own_spelled, own_point});
  PipeResult r = setup.generate();
  EXPECT_TRUE(exited_with_zero(r.status));
  EXPECT_EQ(
      "vexlor: node 1:249/0100.0: no netmail, as it is this system's own "
      "address\n",
      r.err);
  std::map<std::string, Message> messages = messages_by_sysop(setup);
  EXPECT_EQ(2u, messages.size());
  EXPECT_TRUE(messages.contains("John Smith"));
  EXPECT_TRUE(messages.contains("My Point"));  // a point polls for its mail
  EXPECT_EQ(receipt(own), read_file(setup.file("249100.txt")));
  EXPECT_EQ(receipt(own_spelled), read_file(setup.file("2490100.0.txt")));
}

// The lines of netmail.log, each "DATE NODE NUMBER MSGID", where the
// MSGID's serial is that of the message |number|.msg of |setup|.
std::string logged(const MailSetup& setup, const std::string& date,
                   const std::string& node, int number) {
  std::string name = setup.file("mail/" + std::to_string(number) + ".msg");
  for (const std::string& k : parse(read_file(name).value_or("")).kludges) {
    if (k.starts_with("MSGID: ")) {
      return date + " " + node + " " + std::to_string(number) + " " +
             k.substr(7) + "\r\n";
    }
  }
  ADD_FAILURE() << "no MSGID in " << name;
  return "";
}

// G keeps netmail.log of what it posted, and a later G for the same date
// posts to no node that was posted to for it already, even when its
// record changed since: through a pipe one notice counts them. Bills of
// another date go out as usual.
TEST(NetmailPipeTest, NoBillIsSentTwiceForOneDate) {
  MailSetup setup({kJohn, kJuergenPoint});
  PipeResult first = setup.generate();
  ASSERT_TRUE(exited_with_zero(first.status));
  EXPECT_EQ("", first.err);
  const std::string log = logged(setup, "2026-03-05", "1:249/108", 2) +
                          logged(setup, "2026-03-05", "2:5020/1042.7", 3);
  EXPECT_EQ(log, read_file(setup.file("netmail.log")));

  // John paid since; a new node joined; Juergen's node is spelled anew.
  const Node john_paid = {"1:249/108", "John Smith", "A BBS", "2026-01-15",
                          "45"};
  const Node juergen_spelled = {"2:5020/01042.7@fidonet", kJuergenPoint.sysop};
  const Node added = {"2:5020/7", "New Sysop"};
  write_file(setup.file("node_db.dbt"),
             stored(john_paid) + stored(juergen_spelled) + stored(added));
  PipeResult again = setup.generate();
  EXPECT_TRUE(exited_with_zero(again.status));
  EXPECT_EQ(
      "vexlor: 2 of these 3 bills were sent as netmail for 2026-03-05 "
      "already; they are not sent again\n",
      again.err);
  EXPECT_EQ((std::set<std::string>{"2.msg", "3.msg", "4.msg"}),
            list_dir(setup.file("mail")));
  EXPECT_EQ("New Sysop",
            parse(read_file(setup.file("mail/4.msg")).value_or("")).to_name);
  const std::string log2 = log + logged(setup, "2026-03-05", "2:5020/7", 4);
  EXPECT_EQ(log2, read_file(setup.file("netmail.log")));

  // Nothing new: the notice, and nothing posted.
  PipeResult third = setup.generate();
  EXPECT_TRUE(exited_with_zero(third.status));
  EXPECT_EQ(
      "vexlor: 3 of these 3 bills were sent as netmail for 2026-03-05 "
      "already; they are not sent again\n",
      third.err);
  EXPECT_EQ(log2, read_file(setup.file("netmail.log")));

  PipeResult april = setup.generate_as_of("2026-04-01");
  EXPECT_TRUE(exited_with_zero(april.status));
  EXPECT_EQ("", april.err);
  EXPECT_EQ(log2 + logged(setup, "2026-04-01", "1:249/108", 5) +
                logged(setup, "2026-04-01", "2:5020/1042.7", 6) +
                logged(setup, "2026-04-01", "2:5020/7", 7),
            read_file(setup.file("netmail.log")));
}

// A power cut may leave the log's last line torn, and a hand or a disk
// anything else: a line that is no whole entry names no posted node, and
// the next entry starts a line of its own.
TEST(NetmailPipeTest, TornOrForeignLogLinesAreHarmless) {
  static const struct {
    const char* name;
    std::string log;
    std::set<std::string> posted_to;
    std::string appended_after;  // what completes the last line first
  } kCases[] = {
      {"torn inside the node",
       "2026-03-05 1:249/108 2 1:249/100 0badcafe\r\n2026-03-05 2:5020/10",
       {"J\xc3\xbcrgen M\xc3\xbcller"},
       "\r\n"},
      {"torn inside the MSGID",
       "2026-03-05 1:249/108 2 1:249/100 0badcafe\r\n"
       "2026-03-05 2:5020/1042.7 3 1:249/100 0bad",
       {"J\xc3\xbcrgen M\xc3\xbcller"},
       "\r\n"},
      {"torn before the MSGID's serial",
       "2026-03-05 2:5020/1042.7 3 1:249/100",
       {"John Smith", "J\xc3\xbcrgen M\xc3\xbcller"},
       "\r\n"},
      {"zeros where a line was",
       std::string("2026-03-05 1:249/108 2 1:249/100 0badcafe\n") +
           std::string(40, '\0'),
       {"J\xc3\xbcrgen M\xc3\xbcller"},
       "\r\n"},
      {"other dates and words",
       "2026-02-05 1:249/108 2 1:249/100 0badcafe\r\n"
       "# 2026-03-05 1:249/108 2 1:249/100 0badcafe\r\n"
       "2026-03-05 1:249/108 x 1:249/100 0badcafe\r\n"
       "2026-03-05 1:249/108 2 1:249/100 0badcafe junk\r\n",
       {"John Smith", "J\xc3\xbcrgen M\xc3\xbcller"},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSetup setup({kJohn, kJuergenPoint});
    write_file(setup.file("netmail.log"), c.log);
    PipeResult r = setup.generate();
    EXPECT_TRUE(exited_with_zero(r.status));
    std::map<std::string, Message> messages = messages_by_sysop(setup);
    std::set<std::string> to;
    for (const auto& [name, m] : messages) to.insert(name);
    EXPECT_EQ(c.posted_to, to);
    EXPECT_EQ(c.posted_to.size() == 2
                  ? ""
                  : "vexlor: 1 of these 2 bills was sent as netmail for "
                    "2026-03-05 already; it is not sent again\n",
              r.err);
    std::string expected = c.log + c.appended_after;
    int number = 2;
    for (const Node& node : {kJohn, kJuergenPoint}) {
      if (!c.posted_to.contains(node.sysop)) continue;
      expected += logged(setup, "2026-03-05", node.address, number++);
    }
    EXPECT_EQ(expected, read_file(setup.file("netmail.log")));
  }
}

// G reads the nodelist to send no bill the tosser would only bounce: when
// it cannot, or the file holds no entry, no netmail goes out at all. The
// receipts are written, one line says why, and the exit status is 1.
TEST(NetmailPipeTest, NoNetmailWithoutAReadableNodelist) {
  std::string random_bytes;
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245 + 12345;
    char c = static_cast<char>(seed >> 16);
    random_bytes += c == ',' || c == '\n' ? 'x' : c;  // no entry by chance
  }
  static const char kList[] =
      ";A Test Nodelist for Friday, March 6, 2026 -- Day number 65 : 0\r\n"
      "Zone,1,Americas,Somewhere,Zone_Sysop,-Unpublished-,300\r\n"
      "Host,249,Net,Town,Host_Sysop,-Unpublished-,300\r\n"
      ",108,Up_BBS,Town,John_Smith,-Unpublished-,300\r\n\x1a";
  std::string cr_only = kList;
  for (size_t at; (at = cr_only.find("\r\n")) != std::string::npos;) {
    cr_only.erase(at + 1, 1);
  }
  static const struct {
    const char* name;
    std::optional<std::string> list;  // nullopt: none; "/": a directory
    std::string why;
  } kCases[] = {
      {"missing", std::nullopt, "No such file or directory"},
      {"a directory", "/", "Is a directory"},
      {"only the first line",
       ";A Test Nodelist for Friday, March 6, 2026 -- Day number 65 : 0\r\n"
       "\x1a",
       "no nodelist entries"},
      {"empty", "", "no nodelist entries"},
      {"random bytes", random_bytes, "no nodelist entries"},
      {"CR-only line ends", cr_only, "no nodelist entries"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSetup setup({kJohn},
                    std::string(kSettings) + "[nodelist]\nfile = NODELIST\n");
    if (c.list == "/") {
      fs::create_directory(setup.file("NODELIST"));
    } else if (c.list) {
      write_file(setup.file("NODELIST"), *c.list);
    }
    PipeResult r = setup.generate();
    EXPECT_TRUE(exited_with(r.status, 1));
    EXPECT_EQ("vexlor: NODELIST: " + c.why + "; no netmail posted\n", r.err);
    EXPECT_EQ(receipt(kJohn), read_file(setup.file("249108.txt")));
    EXPECT_EQ(std::set<std::string>{}, list_dir(setup.file("mail")));
    EXPECT_FALSE(fs::exists(setup.file("netmail.log")));
  }
}

// With a nodelist set, G posts only to nodes it lists and not as Down (a
// point goes by its node); the others get their receipt and a notice.
TEST(NetmailPipeTest, NodelistLeavesOutUnlistedAndDownNodes) {
  const Node up = {"2:5020/1", "Up Sysop"};
  const Node down = {"2:5020/2", "Down Sysop"};
  const Node hold = {"2:5020/3", "Hold Sysop"};
  const Node gone = {"2:5020/4", "Gone Sysop"};
  const Node point = {"2:5020/1.5", "Point Sysop"};
  MailSetup setup({up, down, hold, gone, point},
                  std::string(kSettings) + "[nodelist]\nfile = NODELIST\n");
  // No CRC to match: a notice says so, and the list still serves.
  write_file(setup.file("NODELIST"),
             ";A Test Nodelist for Friday, March 6, 2026 -- Day number 65\r\n"
             "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300\r\n"
             "Host,5020,Net,Town,Host_Sysop,-Unpublished-,300\r\n"
             ",1,Up_BBS,Town,Up_Sysop,-Unpublished-,300\r\n"
             "Down,2,Down_BBS,Town,Down_Sysop,-Unpublished-,300\r\n"
             "Hold,3,Hold_BBS,Town,Hold_Sysop,-Unpublished-,300\r\n\x1a");
  PipeResult r = setup.generate();
  EXPECT_TRUE(exited_with_zero(r.status)) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("vexlor: node 2:5020/2: no netmail, as the nodelist "
                       "lists it as Down\n"
                       "vexlor: node 2:5020/4: no netmail, as the nodelist "
                       "does not list it\n"))
      << r.err;
  std::set<std::string> to;
  for (const std::string& name : list_dir(setup.file("mail"))) {
    to.insert(
        parse(read_file(setup.file("mail/" + name)).value_or("")).to_name);
  }
  EXPECT_EQ((std::set<std::string>{"Up Sysop", "Hold Sysop", "Point Sysop"}),
            to);
  for (const Node& node : {up, down, hold, gone}) {
    std::string name = "5020-" + node.address.substr(7) + ".txt";
    EXPECT_EQ(receipt(node), read_file(setup.file(name))) << name;
  }
}

TEST(NetmailPipeTest, SettingsErrorsPostNothing) {
  static const struct {
    std::string settings;
    std::string error;
  } kCases[] = {
      {"[netmail]\ndirectory = mail\naddress = 1:249\nname = B\n",
       "vexlor: vexlor.ini:3: \"1:249\" is not a FidoNet address (Z:N/F or "
       "Z:N/F.P)\n"},
      {std::string(kSettings) + "color = red\n",
       "vexlor: vexlor.ini:5: unknown key \"color\" in [netmail]\n"},
      {"[netmail]\ndirectory mail\n",
       "vexlor: vexlor.ini:2: not a [section] or a key = value line\n"},
      {"[mail]\ndirectory = mail\n",
       "vexlor: vexlor.ini:1: unknown section [mail]\n"},
      // A NUL byte is a mistake, not the end of the file.
      {"[netmail]\ndirectory = mail\naddress = 1:249/100" +
           std::string("\0junk", 5) + "\nname = B\n",
       "vexlor: vexlor.ini:3: the line holds a NUL byte\n"},
      {std::string(4096, '\0'),
       "vexlor: vexlor.ini:1: the line holds a NUL byte\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    MailSetup setup({kJohn}, c.settings);
    PipeResult r = setup.generate();
    EXPECT_TRUE(exited_with(r.status, 1));
    EXPECT_EQ(c.error, r.err);
    EXPECT_EQ(receipt(kJohn), read_file(setup.file("249108.txt")));
    EXPECT_EQ(std::set<std::string>{}, list_dir(setup.file("mail")));
  }
}

// vexlor.ini is read as the program starts: a mistake is told then, once,
// whatever the commands, and G later posts no netmail. Standard output is
// as without the file; the exit status is 1.
TEST(NetmailPipeTest, AMistakeIsToldAtStartUpOnce) {
  const char kMistake[] =
      "vexlor: vexlor.ini:3: unknown key \"adress\" in [netmail]\n";
  const char* const kInputs[] = {"q\n", "t\ng\nq\n", "g\ng\n"};
  for (const char* input : kInputs) {
    SCOPED_TRACE(input);
    MailSetup plain({kJohn});
    fs::remove(plain.file("vexlor.ini"));
    PipeResult without = run_piped(plain.path(), input);
    MailSetup setup({kJohn},
                    "[netmail]\ndirectory = mail\n"
                    "adress = 1:249/100\nname = B\n");
    PipeResult r = run_piped(setup.path(), input);
    EXPECT_TRUE(exited_with(r.status, 1));
    EXPECT_EQ(kMistake, r.err);
    EXPECT_EQ(without.out, r.out);
    EXPECT_EQ(read_file(plain.file("249108.txt")),
              read_file(setup.file("249108.txt")));
    EXPECT_EQ(std::set<std::string>{}, list_dir(setup.file("mail")));
  }
}

// A netmail directory as long as a path gets: the line that names it is
// read whole.
TEST(NetmailPipeTest, LongDirectoryPaths) {
  for (size_t length : {190u, 4000u}) {
    SCOPED_TRACE(length);
    MailSetup setup({kJohn});
    // Names of at most 200 bytes, which every file system holds.
    std::string path = "mail";
    while (path.size() < length) {
      path += "/" +
              std::string(std::min<size_t>(200, length - path.size() - 1), 'd');
    }
    ASSERT_EQ(length, path.size());
    fs::create_directories(setup.file(path));
    write_file(
        setup.file("vexlor.ini"),
        "[netmail]\ndirectory = " + path + "\naddress = 1:249/100\nname = B\n");
    PipeResult r = setup.generate();
    EXPECT_TRUE(exited_with_zero(r.status)) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::set<std::string>{"2.msg"}, list_dir(setup.file(path)));
  }
}

TEST(NetmailPipeTest, MissingDirectoryStopsThePostingNotTheReceipts) {
  MailSetup setup({kJohn},
                  "[netmail]\ndirectory = gone\naddress = 1:249/100\n"
                  "name = B\n");
  PipeResult r = setup.generate();
  EXPECT_TRUE(exited_with(r.status, 1));
  EXPECT_EQ("vexlor: gone: No such file or directory; no netmail posted\n",
            r.err);
  EXPECT_EQ(receipt(kJohn), read_file(setup.file("249108.txt")));
}

// A 1.msg that is no plain file is refused as a database that is none
// is: one line naming it, the receipts written, no netmail, and G never
// waits on it (a FIFO with no writer would hold an open for ever, and
// /dev/zero never ends).
TEST(NetmailPipeTest, OneMsgThatIsNoPlainFileIsRefused) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a FIFO and /dev/zero are no files of a program run "
                    "through "
                 << program_launcher();
  }
  static const struct {
    const char* name;
    bool fifo;
  } kCases[] = {{"a FIFO", true}, {"a symlink to /dev/zero", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSetup setup({kJohn});
    std::string one = setup.file("mail/1.msg");
    if (c.fifo) {
      ASSERT_EQ(0, mkfifo(one.c_str(), 0644));
    } else {
      fs::create_symlink("/dev/zero", one);
    }
    PipeResult r = run_piped(setup.path(), "g\nq\n", std::chrono::seconds(30));
    ASSERT_FALSE(r.timed_out) << "G waited on 1.msg";
    EXPECT_TRUE(exited_with(r.status, 1));
    EXPECT_EQ("vexlor: mail/1.msg: Not a regular file; no netmail posted\n",
              r.err);
    EXPECT_EQ(receipt(kJohn), read_file(setup.file("249108.txt")));
    EXPECT_EQ(std::set<std::string>{"1.msg"}, list_dir(setup.file("mail")));
  }
}

// A temporary name a run cut short left that cannot be removed (here an
// immutable one) gets one notice; the posting goes on above it.
TEST(NetmailPipeTest, LeftoverThatCannotBeRemovedIsTold) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "chattr +i reaches no program run through "
                 << program_launcher() << " as it reaches one of Linux";
  }
  MailSetup setup({kJohn});
  std::string left = setup.file("mail/vexlor.2147483647.0.tmp");
  write_file(left, "half a mes");
  std::string chattr = "chattr +i '" + left + "' 2>/dev/null";
  if (system(chattr.c_str()) != 0) {
    GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  }
  PipeResult r = setup.generate();
  system(("chattr -i '" + left + "'").c_str());
  EXPECT_TRUE(exited_with_zero(r.status));
  EXPECT_EQ(
      "vexlor: mail/vexlor.2147483647.0.tmp: Operation not permitted; left "
      "by a run cut short, not removed\n",
      r.err);
  EXPECT_EQ((std::set<std::string>{"2.msg", "vexlor.2147483647.0.tmp"}),
            list_dir(setup.file("mail")));
}

TEST(NetmailPipeTest, NoSettingsNoNetmail) {
  MailSetup setup({kJohn});
  fs::remove(setup.file("vexlor.ini"));
  PipeResult r = setup.generate();
  EXPECT_TRUE(exited_with_zero(r.status));
  EXPECT_EQ("", r.err);
  EXPECT_EQ(std::set<std::string>{}, list_dir(setup.file("mail")));
}

// A tosser scans and deletes messages while two copies of the program post
// at once: every message arrives once, whole.
TEST(NetmailPipeTest, RacingATosserAndAnotherCopy) {
  if (program_launcher() == "wine") {
    // Seen in 5 runs of 6: CreateHardLinkW fails with
    // an out-of-memory error while another process posts into the same
    // directory, though a name taken is ERROR_ALREADY_EXISTS there.
    GTEST_SKIP() << "wine's hard links fail now and then under a race";
  }
  std::vector<Node> nodes;
  for (int i = 1; i <= 150; ++i) {
    nodes.push_back(
        {"2:5020/" + std::to_string(i), "Sysop " + std::to_string(i)});
  }
  MailSetup one(nodes);
  MailSetup two(nodes);
  // Both copies post into the first one's netmail directory.
  std::string mail = one.file("mail");
  write_file(two.file("vexlor.ini"),
             "[netmail]\ndirectory = " + mail +
                 "\naddress = 1:249/100\nname = Billing Office\n");
  std::atomic<bool> done = false;
  std::map<std::string, int> seen;  // to-name and text, times seen
  std::vector<std::string> broken;
  auto scan = [&] {
    for (const auto& entry : fs::directory_iterator(mail)) {
      std::string name = entry.path().filename().string();
      if (!std::regex_match(name, std::regex("[0-9]+\\.msg"))) continue;
      std::optional<std::string> bytes = read_file(entry.path().string());
      if (!bytes) continue;
      Message m = parse(*bytes);
      if (!m.ends_in_nul || m.kludges.size() != 2) {
        broken.push_back(name);
      } else {
        ++seen[m.to_name + "|" + m.text];
      }
      fs::remove(entry.path());
    }
  };
  std::thread tosser([&] {
    while (!done) scan();
  });
  std::thread other([&] {
    PipeResult r = two.generate();
    EXPECT_TRUE(exited_with_zero(r.status)) << r.err;
  });
  EXPECT_TRUE(exited_with_zero(one.generate().status));
  other.join();
  done = true;
  tosser.join();
  scan();
  EXPECT_EQ(std::vector<std::string>{}, broken);
  ASSERT_EQ(nodes.size(), seen.size());
  for (const Node& node : nodes) {
    EXPECT_EQ(2, seen[node.sysop + "|" + cr_lines(receipt(node))])
        << node.address;
  }
}

// The names of the netmail directory that are no message: temporary
// ones.
std::set<std::string> temporary_names(const std::string& dir) {
  std::set<std::string> temps;
  for (const std::string& name : list_dir(dir)) {
    if (!std::regex_match(name, std::regex("[0-9]+\\.msg"))) temps.insert(name);
  }
  return temps;
}

// A signal while G posts: at the moment a message's temporary file has
// just been created, once its bytes are on the disk, and just before it
// gets its number. The signal's cleanup leaves no temporary file, and
// every message there is whole.
TEST(NetmailPipeTest, SignalWhilePostingLeavesNoTemporaryFile) {
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a pause holds no program run through "
                 << program_launcher();
  }
  static const struct {
    const char* when;
    const char* call;
    int nth;
    int signo;
  } kCases[] = {
      {"after", "open", 1, SIGTERM},  {"after", "open", 3, SIGTERM},
      {"after", "fsync", 2, SIGTERM}, {"before", "link", 2, SIGTERM},
      {"after", "open", 2, SIGINT},   {"before", "link", 3, SIGHUP},
  };
  std::vector<Node> nodes;
  for (int i = 1; i <= 5; ++i) {
    nodes.push_back(
        {"2:5020/" + std::to_string(i), "Sysop " + std::to_string(i)});
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.when) + " " + c.call + " " +
                 std::to_string(c.nth) + ", " + strsignal(c.signo));
    MailSetup setup(nodes);
    ProgramPause pause(c.when, c.call, "mail/vexlor.", c.nth);
    PipeResult r;
    std::thread g([&] { r = setup.generate(); });
    pid_t pid = pause.wait();
    if (pid > 0) kill(pid, c.signo);
    g.join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signo)
        << r.status << " " << r.err;
    EXPECT_EQ(std::set<std::string>{}, temporary_names(setup.file("mail")));
    for (const std::string& name : list_dir(setup.file("mail"))) {
      Message m = parse(read_file(setup.file("mail/" + name)).value_or(""));
      EXPECT_TRUE(m.ends_in_nul) << name;
      EXPECT_EQ(2u, m.kludges.size()) << name;
    }
    EXPECT_EQ(static_cast<size_t>(c.nth - 1),
              list_dir(setup.file("mail")).size());
  }
}

// Temporary names that runs cut short left: a message half written by a
// process that is gone, and the second name of a message posted then.
// G removes both, keeps the message, and numbers after it, with nothing
// to say.
TEST(NetmailPipeTest, LeftoversOfRunsCutShortAreRemoved) {
  MailSetup setup({kJohn, kJuergenPoint});
  // Above every pid_max Linux allows: no such process.
  write_file(setup.file("mail/vexlor.2147483647.0.tmp"), "half a mes");
  write_file(setup.file("mail/5.msg"), "posted then");
  fs::create_hard_link(setup.file("mail/5.msg"),
                       setup.file("mail/vexlor.2147483647.1.tmp"));
  PipeResult r = setup.generate();
  ASSERT_TRUE(exited_with_zero(r.status)) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ((std::set<std::string>{"5.msg", "6.msg", "7.msg"}),
            list_dir(setup.file("mail")));
  EXPECT_EQ("posted then", read_file(setup.file("mail/5.msg")));
  EXPECT_EQ(1u, fs::hard_link_count(setup.file("mail/5.msg")));
}

}  // namespace

namespace {

// Runs |command| with sh; its output goes to |log|. Returns the exit
// status.
int shell(const std::string& command, const std::string& log) {
  int status = system((command + " >>" + log + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The nodes of the real node list whose address starts with |prefix|,
// the first |count| of them: address and system name.
std::vector<std::pair<std::string, std::string>> listed_nodes(
    std::string_view prefix, size_t count) {
  std::vector<std::pair<std::string, std::string>> nodes;
  std::istringstream in(read_file(VEXLOR_NODE_LIST).value_or(""));
  for (std::string line; nodes.size() < count && std::getline(in, line);) {
    if (!line.starts_with(prefix)) continue;
    size_t tab = line.find('\t');
    std::string address = line.substr(0, tab);
    if (address.ends_with("/0")) continue;  // hosts: not billed here
    nodes.emplace_back(
        address, line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
  }
  return nodes;
}

// A crashmail set-up of one system in |root|: its inbound, outbound,
// packets and netmail directory, with |extra| lines of settings.
std::string crashmail_prefs(const std::string& root, const std::string& aka,
                            const std::string& netmail,
                            const std::string& extra) {
  for (const char* dir : {"in", "out", "tmp", "pkt", "bad"}) {
    fs::create_directories(root + "/" + dir);
  }
  std::string prefs = root + "/crashmail.prefs";
  write_file(prefs,
             "SYSOP \"Sysop\"\n"
             "LOGFILE \"" +
                 root +
                 "/log\"\n"
                 "LOGLEVEL 5\n"
                 "DUPEFILE \"" +
                 root +
                 "/dupes\" 200\n"
                 "INBOUND \"" +
                 root +
                 "/in\"\n"
                 "OUTBOUND \"" +
                 root +
                 "/out\"\n"
                 "TEMPDIR \"" +
                 root +
                 "/tmp\"\n"
                 "CREATEPKTDIR \"" +
                 root +
                 "/tmp\"\n"
                 "PACKETDIR \"" +
                 root +
                 "/pkt\"\n"
                 "STATSFILE \"" +
                 root +
                 "/stats\"\n"
                 "DEFAULTZONE 2\n"
                 "AKA " +
                 aka +
                 "\n"
                 "DOMAIN \"FidoNet\"\n" +
                 extra + "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + netmail +
                 "\"\n"
                 "AREA \"BAD\" " +
                 aka + " MSG \"" + root + "/bad\"\n");
  return prefs;
}

// The outbound directory crashmail uses for |zone| with default zone 2.
std::string outbound_for(const std::string& root, int zone) {
  if (zone == 2) return root + "/out";
  char suffix[8];
  snprintf(suffix, sizeof suffix, ".%03x", zone);
  return root + "/out" + suffix;
}

// The name of a node's files in the outbound: net and node in hex.
std::string flow_name(int net, int node) {
  char name[16];
  snprintf(name, sizeof name, "%04x%04x", net, node);
  return name;
}

// The text of a tossed message without its kludge lines, lines ending in
// CR.
std::string text_without_kludges(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size() - 1;
    if (text[at] != '\x01') out += text.substr(at, end - at + 1);
    at = end + 1;
  }
  return out;
}

// The receipt file of a node: net and node run together for a one-digit
// zone and a three-digit net, with a "-" between them otherwise.
std::string receipt_name(const std::string& address) {
  size_t colon = address.find(':');
  size_t slash = address.find('/');
  std::string net = address.substr(colon + 1, slash - colon - 1);
  bool together = colon == 1 && net.size() == 3;
  return net + (together ? "" : "-") + address.substr(slash + 1) + ".txt";
}

// |command| run by sh with |env| (NAME=value entries) added.
int shell_with(const std::vector<std::string>& env, const std::string& command,
               const std::string& log) {
  std::string prefix;
  for (const std::string& entry : env) prefix += "'" + entry + "' ";
  return shell("env " + prefix + command, log);
}

// Messages a tosser leaves unsent waiting in the netmail area, under
// names it counts though it cannot open them: 2000.MSG and 0000099.msg.
// crashmail scans while G posts: it has read the area, sent G's first
// message and is about to move its highwater mark up to the highest number
// it counted when G posts the rest. Its next scan must send them all:
// messages numbered below that mark would never be sent.
TEST(CrashmailTest, WaitingNamesTheTosserCountsLoseNoBill) {
  if (system("command -v crashmail >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  }
  if (!program_launcher().empty()) {
    GTEST_SKIP() << "a pause holds no program run through "
                 << program_launcher();
  }
  std::vector<Node> nodes;
  for (const auto& [address, bbs] : listed_nodes("2:5020/", 6)) {
    nodes.push_back({address, "Sysop of " + bbs, bbs});
  }
  ASSERT_EQ(6u, nodes.size());
  MailSetup setup(nodes,
                  "[netmail]\n"
                  "directory = mail\n"
                  "address = 2:5020/0\n"
                  "name = Net 5020 Billing\n");
  // Local and not yet sent, to nodes of the net, as another program left
  // them.
  std::string waiting(190, '\0');
  waiting.replace(0, 5, "Other");
  waiting.replace(36, 4, "Some");
  waiting[166] = 9;                      // node 9
  waiting[172] = waiting[174] = '\x9c';  // net 5020
  waiting[173] = waiting[175] = '\x13';
  waiting[186] = 0x01;  // Private
  waiting[187] = 0x01;  // Local
  waiting += "\x01INTL 2:5020/9 2:5020/0\rWaiting.\r";
  waiting += '\0';
  write_file(setup.file("mail/2000.MSG"), waiting);
  write_file(setup.file("mail/0000099.msg"), waiting);

  std::string log = setup.file("crashmail.log");
  std::string prefs = crashmail_prefs(
      setup.file("hub"), "2:5020/0", setup.file("mail"),
      "MSG_HIGHWATER\nROUTE \"*:*/*.*\" \"*:*/*.0\" 2:5020/0\n");
  // G stops before giving its second message a number.
  ProgramPause g_pause("before", "link", "mail/vexlor.", 2);
  PipeResult g;
  std::thread g_run([&] { g = setup.generate(); });
  ASSERT_GT(g_pause.wait(), 0);
  // crashmail stops before it writes its mark to 1.msg (its first open
  // of it found none to read).
  ProgramPause scan_pause("before", "fopen+open", "/1.msg", 2, false);
  int scanned = -1;
  std::thread scan([&] {
    scanned = shell_with(scan_pause.environment(),
                         "crashmail SETTINGS " + prefs + " SCAN", log);
  });
  pid_t tosser = scan_pause.wait();
  g_pause.resume();
  g_run.join();
  scan_pause.resume();
  scan.join();
  ASSERT_GT(tosser, 0);
  ASSERT_TRUE(exited_with_zero(g.status)) << g.err;
  ASSERT_EQ(0, scanned) << read_file(log).value_or("");
  ASSERT_EQ(0, shell("crashmail SETTINGS " + prefs + " SCAN", log));

  // Every bill went out: crashmail marked it Sent.
  std::string exports;  // what crashmail's log says it did
  std::istringstream lines(read_file(setup.file("hub/log")).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Exporting") != std::string::npos ||
        line.find("hwm") != std::string::npos) {
      exports += line + "\n";
    }
  }
  std::set<std::string> bills;
  for (const std::string& name : list_dir(setup.file("mail"))) {
    Message m = parse(read_file(setup.file("mail/" + name)).value_or(""));
    if (m.from_name != "Net 5020 Billing") continue;
    bills.insert(m.to_name);
    EXPECT_EQ(0x0008, m.attribute & 0x0008) << name << " was never sent:\n"
                                            << exports;
  }
  EXPECT_EQ(nodes.size(), bills.size());
}

// G over nodes of the real node list (a point, UTF-8 sysop names and a
// node of two records among them); crashmail scans the netmail at the hub
// and packs every message for its node; each node tosses its packets and
// finds one netmail per bill, to its sysop, with the receipt's subject and
// text.
TEST(CrashmailTest, HubPacksAndNodesTossEveryBill) {
  if (system("command -v crashmail >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  }
  std::vector<Node> nodes;
  for (const auto& [address, bbs] : listed_nodes("2:5020/", 3)) {
    nodes.push_back({address, "Sysop of " + bbs, bbs});
  }
  for (const auto& [address, bbs] : listed_nodes("1:", 1)) {
    nodes.push_back({address, "Sysop of " + bbs, bbs});
  }
  ASSERT_EQ(4u, nodes.size());
  nodes[1].sysop =
      "\xd0\x90\xd0\xbb\xd0\xb5\xd0\xba\xd1\x81\xd0\xb5\xd0\xb9 "
      "\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2";
  nodes.push_back(
      {nodes[0].address + ".7", "J\xc3\xbcrgen M\xc3\xbcller", "Point BBS"});
  // A node billed once more, its address written otherwise: still one bill
  // for it, at its last record.
  std::vector<Node> records = nodes;
  records.insert(records.begin() + 2, {" " + nodes[2].address + "@fidonet",
                                       nodes[2].sysop, nodes[2].bbs});
  MailSetup setup(records,
                  "[netmail]\n"
                  "directory = mail\n"
                  "address = 2:5020/0\n"
                  "name = Net 5020 Billing\n");
  PipeResult g = setup.generate();
  ASSERT_TRUE(exited_with_zero(g.status)) << g.err;
  ASSERT_EQ(nodes.size(), list_dir(setup.file("mail")).size());

  std::string log = setup.file("crashmail.log");
  std::string hub = setup.file("hub");
  std::string prefs =
      crashmail_prefs(hub, "2:5020/0", setup.file("mail"),
                      "ROUTE \"*:*/*.*\" \"*:*/*.0\" 2:5020/0\n");
  ASSERT_EQ(0, shell("crashmail SETTINGS " + prefs + " SCAN", log))
      << read_file(log).value_or("");
  std::string hub_log = read_file(hub + "/log").value_or("");
  EXPECT_NE(std::string::npos,
            hub_log.find(std::to_string(nodes.size()) + " messages exported"))
      << hub_log;

  // Each node (the point's boss once) tosses what its flow file lists.
  std::set<std::string> systems;
  for (const Node& node : nodes) {
    systems.insert(node.address.substr(0, node.address.find('.')));
  }
  std::map<std::string, Message> arrived;  // by to-name
  std::map<std::string, std::string> kludges;
  for (const std::string& system : systems) {
    SCOPED_TRACE(system);
    int zone, net, number;
    ASSERT_EQ(3, sscanf(system.c_str(), "%d:%d/%d", &zone, &net, &number));
    // Packets for the node: a netmail packet (.out) of its own, or those
    // a flow file (.flo) lists.
    std::string outbound = outbound_for(hub, zone);
    std::string stem = flow_name(net, number);
    std::vector<std::string> packets;
    for (const std::string& name : list_dir(outbound)) {
      if (!name.starts_with(stem)) continue;
      if (name.ends_with(".flo")) {
        std::istringstream lines(read_file(outbound + "/" + name).value_or(""));
        for (std::string line; std::getline(lines, line);) {
          packets.push_back(line.substr(line.find('/')));
        }
      } else {
        packets.push_back(outbound + "/" + name);
      }
    }
    ASSERT_FALSE(packets.empty())
        << "nothing in " << outbound << " for " << system << "\n"
        << hub_log;
    std::string root = setup.file("node-" + std::to_string(net) + "-" +
                                  std::to_string(number));
    std::string netmail = root + "/netmail";
    fs::create_directories(netmail);
    std::string node_prefs = crashmail_prefs(
        root, system, netmail, "NOROUTE\nNODE 2:5020/0 \"\" \"\"\n");
    for (size_t i = 0; i < packets.size(); ++i) {
      fs::copy_file(packets[i],
                    root + "/in/" + std::to_string(10000000 + i) + ".pkt");
    }
    ASSERT_EQ(0, shell("crashmail SETTINGS " + node_prefs + " TOSS", log));
    EXPECT_EQ(std::set<std::string>{}, list_dir(root + "/bad"));
    for (const std::string& name : list_dir(netmail)) {
      std::string bytes = read_file(netmail + "/" + name).value_or("");
      Message m = parse(bytes);
      std::string all_kludges;
      for (const std::string& k : m.kludges) all_kludges += k + "\n";
      std::string body = bytes.substr(190);
      for (size_t at = 0; (at = body.find('\x01', at)) != std::string::npos;) {
        size_t end = body.find('\r', at);
        all_kludges += body.substr(at + 1, end - at - 1) + "\n";
        at = end;
      }
      kludges[m.to_name] = all_kludges;
      m.text = text_without_kludges(m.text);
      EXPECT_TRUE(arrived.emplace(m.to_name, m).second) << m.to_name;
    }
  }
  ASSERT_EQ(nodes.size(), arrived.size());
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.address);
    ASSERT_TRUE(arrived.count(node.sysop)) << node.sysop;
    const Message& m = arrived[node.sysop];
    EXPECT_EQ("Receipt as of 2026-03-05", m.subject);
    EXPECT_EQ("Net 5020 Billing", m.from_name);
    std::string receipt_file =
        read_file(setup.file(receipt_name(node.address))).value_or("?");
    EXPECT_EQ(cr_lines(receipt_file), m.text);
    if (node.address.find('.') != std::string::npos) {
      EXPECT_NE(std::string::npos, kludges[node.sysop].find("TOPT 7\n"))
          << kludges[node.sysop];
    }
  }
}

}  // namespace
