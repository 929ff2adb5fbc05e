// G posting netmail, through pipes: the message files' exact bytes, their
// numbers, the settings' errors, a tosser racing the posting, and real
// FidoNet software (crashmail) reading what G wrote.

#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

struct Node {
  std::string address;
  std::string sysop;
  std::string bbs = "A BBS";
};

std::string stored(const Node& node) {
  std::string text;
  for (const std::string& field :
       {node.address, node.bbs, node.sysop, std::string("555-0100"),
        std::string("1 Main St"), std::string("Town"), std::string("ON"),
        std::string("K1A"), std::string("Canada"), std::string("2026-01-15"),
        std::string("20")}) {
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
  ASSERT_TRUE(exited_with_zero(setup.generate().status));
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
      {"names no tosser sends are passed over",
       {{"0099.msg", "x"}, {"98.MSG", "x"}},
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
       "vexlor: vexlor.ini:2: unknown section [mail]\n"},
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
  std::thread other(
      [&] { EXPECT_TRUE(exited_with_zero(two.generate().status)); });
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

}  // namespace
