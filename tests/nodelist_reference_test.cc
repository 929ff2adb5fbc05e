// The nodelist reader against FidoNet software that nobody here wrote:
// ifcico's nlookup and nlpatch, crashmail's crashlist and crashgetnode.
// Every entry the reader finds must be found by them with the same system,
// location, sysop and phone, and a CRC must match where nlpatch says so.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodelist.h"
#include "roster.h"
#include "test_util.h"

namespace {

constexpr char kNlookup[] = "/usr/lib/ifmail/nlookup";
constexpr char kIfindex[] = "/usr/lib/ifmail/ifindex";
constexpr char kNlpatch[] = "/usr/lib/ifmail/nlpatch";

const std::string kList = VEXLOR_SOURCE_DIR "/tests/data/NODELIST.122";

struct Listed {
  std::string status;
  std::string system;
  std::string location;
  std::string sysop;
  std::string phone;

  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& l, std::ostream* os) {
  *os << "[" << l.status << "] " << l.system << " | " << l.location << " | "
      << l.sysop << " | " << l.phone;
}

bool tool_missing(const char* path) { return access(path, X_OK) != 0; }

bool on_path(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null";
  return system(command.c_str()) == 0;
}

// Runs |command| with sh and returns its standard output.
std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

std::string spaces_for_underscores(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// Every entry of |path|, by address.
std::map<std::string, Listed> read_with_vexlor(const std::string& path,
                                               NodelistCheck* check) {
  std::map<std::string, Listed> entries;
  FILE* file = fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return entries;
  EXPECT_EQ(read_nodelist(
                file,
                [&](const NodelistEntry& e) {
                  std::string status(status_name(e.status));
                  entries[format_fido_address(e.address)] = {
                      status.empty() ? "Node" : status,
                      std::string(e.system_name), std::string(e.location),
                      std::string(e.sysop), std::string(e.phone)};
                  return true;
                },
                check),
            0);
  fclose(file);
  return entries;
}

// Runs |lookup|, a shell command taking the address as $a, for every
// address of |addresses|, eight at a time, and returns each one's output.
std::map<std::string, std::string> look_up_all(
    const std::vector<std::string>& addresses, const std::string& lookup) {
  constexpr size_t kJobs = 8;
  std::vector<std::string> outputs(kJobs);
  std::vector<std::thread> jobs;
  for (size_t job = 0; job < kJobs; ++job) {
    jobs.emplace_back([&, job] {
      std::string command = "for a in";
      for (size_t i = job; i < addresses.size(); i += kJobs) {
        command += " " + addresses[i];
      }
      command += "; do echo \"@@ $a\"; " + lookup + "; done 2>&1";
      outputs[job] = output_of(command);
    });
  }
  for (auto& job : jobs) job.join();
  std::map<std::string, std::string> by_address;
  for (const std::string& output : outputs) {
    std::istringstream in(output);
    std::string line;
    std::string* current = nullptr;
    while (std::getline(in, line)) {
      if (line.rfind("@@ ", 0) == 0) {
        current = &by_address[line.substr(3)];
      } else if (current != nullptr) {
        *current += line + "\n";
      }
    }
  }
  return by_address;
}

// The value after "|label|: " on a line of |text|.
std::string field(const std::string& text, const std::string& label) {
  std::string key = label + ": ";
  size_t at = text.rfind("\n" + key, std::string::npos);
  size_t start = text.rfind(key, 0) == 0 ? 0 : at;
  if (start == std::string::npos) return "<missing " + label + ">";
  if (start != 0) ++start;
  start += key.size();
  return text.substr(start, text.find('\n', start) - start);
}

class NodelistReference : public TempDirTest {
 protected:
  // ifcico's settings: its files in the test's directory, the nodelist
  // NODELIST.ddd there.
  void write_ifcico_config() {
    write_file("config",
               "address 2:201/1@fidonet\n"
               "logfile " +
                   dir_ +
                   "/log\n"
                   "errfile " +
                   dir_ +
                   "/err\n"
                   "debugfile " +
                   dir_ +
                   "/debug\n"
                   "outbound " +
                   dir_ +
                   "/out\n"
                   "inbound " +
                   dir_ +
                   "/in\n"
                   "nodelist " +
                   dir_ + "/NODELIST\n");
  }
};

TEST_F(NodelistReference, IfcicoNlookupFindsTheSameEntries) {
  if (tool_missing(kNlookup) || tool_missing(kIfindex)) {
    GTEST_SKIP() << "ifcico is not installed (scripts/install-deps ifcico)";
  }
  ASSERT_EQ(system(("cp " + kList + " NODELIST.122").c_str()), 0);
  write_ifcico_config();
  ASSERT_EQ(system((std::string(kIfindex) + " -I config").c_str()), 0)
      << read_file("log");
  NodelistCheck check;
  auto ours = read_with_vexlor("NODELIST.122", &check);
  ASSERT_EQ(ours.size(), 2687u);
  EXPECT_NE(read_file("log").find("2687 entries in nodelist"),
            std::string::npos)
      << read_file("log");

  std::vector<std::string> addresses;
  for (const auto& [address, listed] : ours) addresses.push_back(address);
  auto theirs =
      look_up_all(addresses, std::string(kNlookup) + " -I config -v $a");
  for (const auto& [address, listed] : ours) {
    const std::string& out = theirs[address];
    // "2:201/394@fidonet, PVT": the keyword follows the address.
    std::string found_address = field(out, "FidoNet address");
    size_t comma = found_address.find(", ");
    std::string status = "Node";
    if (comma != std::string::npos) {
      status = found_address.substr(comma + 2);
      found_address.resize(comma);
    }
    EXPECT_EQ(found_address, address + "@fidonet") << out;
    std::string phone = field(out, "Phone");
    // nlookup shows a list's "-Unpublished-" as no phone at all.
    if (phone == "(null)" && listed.phone == "-Unpublished-") {
      phone = listed.phone;
    }
    // nlookup names only the keywords that matter for a call.
    std::string expected_status = "Node";
    if (listed.status == "Pvt" || listed.status == "Hold" ||
        listed.status == "Down") {
      expected_status = listed.status;
      for (char& c : expected_status) c = static_cast<char>(toupper(c));
    }
    EXPECT_EQ(status, expected_status) << address;
    Listed found = {listed.status, field(out, "Name"), field(out, "Location"),
                    field(out, "SysOp"), phone};
    EXPECT_EQ(found, listed) << address;
  }
}

// A node listed twice, here in a segment of its net further on: ifcico's
// nlookup takes its last entry, and so does --import. (crashlist indexes
// the first, which is why G reads the list itself.)
TEST_F(NodelistReference, ANodeListedTwiceIsItsLastEntryAsForNlookup) {
  if (tool_missing(kNlookup) || tool_missing(kIfindex)) {
    GTEST_SKIP() << "ifcico is not installed (scripts/install-deps ifcico)";
  }
  write_file("NODELIST.122",
             ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 "
             ": 0\r\n"
             "Zone,2,Europe,Brussels,Zone_Sysop,32-1,9600,CM\r\n"
             "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-0,9600,CM\r\n"
             ",1,Old_Name,Moscow,Old_Sysop,7-1,9600,CM\r\n"
             "Host,5021,Other_Net,Tver,Other_Sysop,7-9,9600,CM\r\n"
             "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-0,9600,CM\r\n"
             ",1,New_Name,Moscow,New_Sysop,7-1b,9600,CM\r\n\x1a");
  write_ifcico_config();
  ASSERT_EQ(system((std::string(kIfindex) + " -I config").c_str()), 0)
      << read_file("log");
  std::string theirs =
      output_of(std::string(kNlookup) + " -I config -v 2:5020/1");
  EXPECT_EQ(field(theirs, "Name"), "New Name") << theirs;
  EXPECT_EQ(field(theirs, "SysOp"), "New Sysop") << theirs;
  EXPECT_EQ(field(theirs, "Phone"), "7-1b") << theirs;
  NodePattern node;
  ASSERT_TRUE(parse_node_pattern("2:5020/1", &node));
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(import_nodes("NODELIST.122", node, "2026-03-05", out), 0);
  fclose(out);
  EXPECT_EQ(read_file("node_db.dbt"),
            "2:5020/1\r\nNew Name\r\nNew Sysop\r\n7-1b\r\n\r\nMoscow\r\n"
            "\r\n\r\n\r\n2026-03-05\r\n\r\n");
}

TEST_F(NodelistReference, CrashgetnodeFindsTheSameEntries) {
  if (!on_path("crashlist") || !on_path("crashgetnode")) {
    GTEST_SKIP() << "crashmail is not installed (scripts/install-deps "
                    "crashmail)";
  }
  ASSERT_EQ(system(("cp " + kList + " NODELIST.122").c_str()), 0);
  write_file("cmnodelist.prefs", "NODELIST\n");
  ASSERT_EQ(system("crashlist . >/dev/null"), 0);
  NodelistCheck check;
  auto ours = read_with_vexlor("NODELIST.122", &check);
  ASSERT_EQ(ours.size(), 2687u);

  std::vector<std::string> addresses;
  for (const auto& [address, listed] : ours) addresses.push_back(address);
  auto theirs = look_up_all(addresses, "crashgetnode $a .");
  for (const auto& [address, listed] : ours) {
    const std::string& out = theirs[address];
    // crashlist leaves Down nodes out of its index: a tosser routes
    // nothing to them.
    if (listed.status == "Down") {
      EXPECT_EQ(out, "Unexpected end of file\n") << address;
      continue;
    }
    ASSERT_EQ(out.rfind("Node " + address + ".0\n", 0), 0u) << address << ":\n"
                                                            << out;
    std::string as = "Node is listed as a ";
    size_t at = out.find(as);
    ASSERT_NE(at, std::string::npos) << out;
    at += as.size();
    Listed found = {out.substr(at, out.find('\n', at) - at),
                    spaces_for_underscores(field(out, "Name")),
                    spaces_for_underscores(field(out, "Location")),
                    spaces_for_underscores(field(out, "Sysop")),
                    spaces_for_underscores(field(out, "Phone"))};
    EXPECT_EQ(found, listed) << address;
  }
  // And nothing more: a node the list does not hold is not found.
  int status = 0;
  output_of("crashgetnode 2:201/9999 .", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(ours.count("2:201/9999"), 0u);
}

// The lines of |bytes|, CR LF ends, without the final byte 26.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// Whether nlpatch, patching NODELIST.122 into |variant|, finds the CRC in
// its first line right: it checks the list it makes.
bool nlpatch_accepts(const std::string& variant) {
  std::vector<std::string> old_lines = lines_of(read_file(kList));
  std::vector<std::string> new_lines = lines_of(variant);
  std::string diff = old_lines[0] + "\r\nD" + std::to_string(old_lines.size()) +
                     "\r\nA" + std::to_string(new_lines.size()) + "\r\n";
  for (const std::string& line : new_lines) diff += line + "\r\n";
  write_file("NODEDIFF.129", diff);
  remove("NODELIST.129");
  int status = system((std::string(kNlpatch) +
                       " -I config NODELIST.122 NODEDIFF.129 2>/dev/null")
                          .c_str());
  EXPECT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == 0 || code == 4) << "nlpatch exit status " << code;
  return code == 0;
}

TEST_F(NodelistReference, CrcAgreesWithIfcicoNlpatch) {
  if (tool_missing(kNlpatch)) {
    GTEST_SKIP() << "ifcico is not installed (scripts/install-deps ifcico)";
  }
  ASSERT_EQ(system(("cp " + kList + " NODELIST.122").c_str()), 0);
  write_ifcico_config();
  std::string list = read_file(kList);
  std::string damaged = list;
  damaged[damaged.find("Haninge")] = 'h';
  // The damaged body under a first line that states its CRC.
  std::string restated = damaged;
  {
    NodelistCheck check;
    write_file("probe", damaged);
    read_with_vexlor("probe", &check);
    size_t colon = restated.find("\r\n");
    colon = restated.rfind(':', colon);
    restated = restated.substr(0, colon + 2) + std::to_string(check.computed) +
               restated.substr(restated.find("\r\n"));
  }
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"as distributed", list},
               {"one byte changed", damaged},
               {"changed, with its CRC restated", restated},
               {"cut short", list.substr(0, list.size() / 2)}};
  for (const auto& c : cases) {
    write_file("variant", c.bytes);
    NodelistCheck check;
    read_with_vexlor("variant", &check);
    EXPECT_EQ(check.intact(), nlpatch_accepts(c.bytes)) << c.name;
  }
}

}  // namespace
