/*
 * Tests read_settings() on vexlor.ini files written into a scratch directory: each test writes a
 * text, reads it with stderr captured, and checks the result, the one line reported and the
 * Settings fields filled. They cover the three sections with their defaults, the syntax taken
 * (BOM, CR LF, comments, attribute lists), one case for each kind of refusal with its |refused|
 * text, the size bound, and files that cannot be opened or read. Tests that read more than once
 * mostly reset settings_ between reads, so that a field left by one read cannot pass for the
 * next's.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_util.h"

namespace {

class SettingsTest : public TempDirTest {
 protected:
  // Reads |text| as vexlor.ini; returns what went to stderr.
  std::string read(const std::string& text, bool expect_ok) {
    write_file("vexlor.ini", text);
    return read_path("vexlor.ini", expect_ok);
  }

  // When the result differs from |expect_ok|, the captured stderr is printed with the failure, so
  // the reason read_settings gave shows in the test log.
  std::string read_path(const char* path, bool expect_ok) {
    ::testing::internal::CaptureStderr();
    bool ok = read_settings(path, &settings_);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(expect_ok, ok) << errors;
    return errors;
  }

  // Kept across the reads of one test; assigning {} starts a read from empty Settings.
  Settings settings_;
};

constexpr char kComplete[] =
    "; the coordinator's post\n"
    "[netmail]\n"
    "directory = /var/spool/fido/netmail\n"
    "address = 2:5020/1042.3\n"
    "name = J\xc3\xb6rg M\xc3\xbcller\n";

// No file is written here: a missing file is a success with nothing reported and no netmail.
TEST_F(SettingsTest, NoFileIsNoSettings) {
  EXPECT_EQ("", read_path("vexlor.ini", true));
  EXPECT_FALSE(settings_.netmail);
}

TEST_F(SettingsTest, NetmailSectionWithDefaults) {
  EXPECT_EQ("", read(kComplete, true));
  ASSERT_TRUE(settings_.netmail);
  const NetmailSettings& n = *settings_.netmail;
  EXPECT_EQ("/var/spool/fido/netmail", n.directory);
  EXPECT_EQ((FidoAddress{2, 5020, 1042, 3}), n.address);
  EXPECT_EQ("J\xc3\xb6rg M\xc3\xbcller", n.name);
  EXPECT_EQ("Receipt as of %date", n.subject);
  EXPECT_EQ(0, n.attributes);
}

// Starts with a UTF-8 BOM and ends lines in CR LF. A trailing "; ours" is cut from the value, "#"
// lines and blank lines are skipped, and attributes may be split by commas or spaces. The expected
// value is 0x0002 | 0x0200 | 0x0080 = 0x0282.
TEST_F(SettingsTest, SubjectAttributesCommentsAndDosLineEnds) {
  EXPECT_EQ("", read("\xef\xbb\xbf[netmail]\r\n"
                     "directory=netmail\r\n"
                     "address = 1:249/108   ; ours\r\n"
                     "name = Billing\r\n"
                     "# a comment\r\n"
                     "\r\n"
                     "subject = Your bill, %date\r\n"
                     "attributes = killsent, crash  hold\r\n",
                     true));
  ASSERT_TRUE(settings_.netmail);
  EXPECT_EQ("netmail", settings_.netmail->directory);
  EXPECT_EQ((FidoAddress{1, 249, 108, 0}), settings_.netmail->address);
  EXPECT_EQ("Your bill, %date", settings_.netmail->subject);
  EXPECT_EQ(kAttributeCrash | kAttributeHold | kAttributeKillSent,
            settings_.netmail->attributes);
}

// The file name is taken as written, with or without a NODELIST extension, and [nodelist] sets no
// netmail.
TEST_F(SettingsTest, NodelistSection) {
  EXPECT_EQ("", read("[nodelist]\nfile = /fido/nodelist/NODELIST\n", true));
  EXPECT_EQ("/fido/nodelist/NODELIST", settings_.nodelist_file);
  EXPECT_FALSE(settings_.netmail);
  settings_ = {};
  EXPECT_EQ(
      "",
      read(std::string(kComplete) + "[nodelist]\nfile = NODELIST.122\n", true));
  EXPECT_EQ("NODELIST.122", settings_.nodelist_file);
  EXPECT_TRUE(settings_.netmail);
  settings_ = {};
  // A section without its key sets nothing.
  EXPECT_EQ("", read("[nodelist]\n; none yet\n", true));
  EXPECT_EQ("", settings_.nodelist_file);
  EXPECT_EQ("vexlor: vexlor.ini:2: the value is empty\n",
            read("[nodelist]\nfile =\n", false));
  EXPECT_EQ("vexlor: vexlor.ini:2: unknown key \"path\" in [nodelist]\n",
            read("[nodelist]\npath = x\n", false));
  EXPECT_EQ("", settings_.nodelist_file);
}

// Each error is one line with the file, the line and the reason; no
// setting is taken.
TEST_F(SettingsTest, ErrorsNameTheLineAndTheReason) {
  static const struct {
    std::string text;
    const char* error;
  } kCases[] = {
      {std::string(kComplete) + "colour = red\n",
       "vexlor: vexlor.ini:6: unknown key \"colour\" in [netmail]\n"},
      // Told at the section's own line, also with no key in it.
      {"[netmial]\ndirectory = x\n",
       "vexlor: vexlor.ini:1: unknown section [netmial]\n"},
      {std::string(kComplete) + "[jornal]\n",
       "vexlor: vexlor.ini:6: unknown section [jornal]\n"},
      {"directory = x\n[netmail]\n",
       "vexlor: vexlor.ini:1: \"directory\" is in no section\n"},
      {"[netmail]\ndirectory\n",
       "vexlor: vexlor.ini:2: not a [section] or a key = value line\n"},
      {"[netmail\n",
       "vexlor: vexlor.ini:1: not a [section] or a key = value "
       "line\n"},
      {"[netmail]\naddress = 1:249\n",
       "vexlor: vexlor.ini:2: \"1:249\" is not a FidoNet address (Z:N/F or "
       "Z:N/F.P)\n"},
      {"[netmail]\naddress = 1:70000/1\n",
       "vexlor: vexlor.ini:2: \"1:70000/1\" is not a FidoNet address (Z:N/F "
       "or Z:N/F.P)\n"},
      {"[netmail]\nattributes = crash direct\n",
       "vexlor: vexlor.ini:2: unknown attribute \"direct\" (crash, hold or "
       "killsent)\n"},
      {"[netmail]\nname =\n", "vexlor: vexlor.ini:2: the value is empty\n"},
      {std::string(kComplete) + "directory = /tmp\n",
       "vexlor: vexlor.ini:6: directory is set twice in [netmail]\n"},
      {std::string(kComplete) + "  more of the name\n",
       "vexlor: vexlor.ini:6: name takes one line: an indented line "
       "continues it\n"},
      // Lines after a long one keep their numbers.
      {"[netmail]\n; " + std::string(1000, 'x') + "\ncolour = red\n",
       "vexlor: vexlor.ini:3: unknown key \"colour\" in [netmail]\n"},
      {std::string(kComplete, sizeof kComplete - 2) +
           std::string("\0junk\n", 6),
       "vexlor: vexlor.ini:5: the line holds a NUL byte\n"},
      {std::string(100, '\0'),
       "vexlor: vexlor.ini:1: the line holds a NUL byte\n"},
      {"[netmail]\rdirectory = d\r",
       "vexlor: vexlor.ini:1: a CR byte within the line (lines end in LF or "
       "CR LF)\n"},
      // In the order of the file: a wrong value before a wrong line.
      {"[netmail]\naddress = 1:249\ncolour\n",
       "vexlor: vexlor.ini:2: \"1:249\" is not a FidoNet address (Z:N/F or "
       "Z:N/F.P)\n"},
      {"[journal]\ndirectory =\n",
       "vexlor: vexlor.ini:2: the value is empty\n"},
      {"[journal]\ndirectory = a\ndirectory = b\n",
       "vexlor: vexlor.ini:3: directory is set twice in [journal]\n"},
      {"[journal]\nfile = books\n",
       "vexlor: vexlor.ini:2: unknown key \"file\" in [journal]\n"},
      // Only the first error is told.
      {"[netmail]\ncolour = red\nshape = round\n",
       "vexlor: vexlor.ini:2: unknown key \"colour\" in [netmail]\n"},
      {"[netmail]\naddress = 2:5020/1042\nname = Billing\n",
       "vexlor: vexlor.ini: [netmail] has no directory\n"},
      {"[netmail]\ndirectory = d\nname = Billing\n",
       "vexlor: vexlor.ini: [netmail] has no address\n"},
      {"[netmail]\nunknown\x1b[2J = 1\n",
       "vexlor: vexlor.ini:2: unknown key \"unknown?[2J\" in [netmail]\n"},
  };
  // Every case must print exactly its error, keep the same text in |refused| without the "vexlor:
  // " prefix and the LF, and leave netmail and journal unset, even where an earlier line was
  // valid.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    settings_ = {};
    EXPECT_EQ(c.error, read(c.text, false));
    // Kept for G to say why it posts no netmail.
    EXPECT_EQ(c.error, "vexlor: " + settings_.refused + "\n");
    EXPECT_FALSE(settings_.netmail);
    EXPECT_FALSE(settings_.journal);
  }
}

// The section alone turns the books on, in the database's directory.
TEST_F(SettingsTest, JournalSection) {
  EXPECT_EQ("", read(kComplete, true));
  EXPECT_FALSE(settings_.journal);
  // No reset before this read, yet netmail must be unset: read_settings does not keep what an
  // earlier read filled.
  EXPECT_EQ("", read("[journal]\n", true));
  ASSERT_TRUE(settings_.journal);
  EXPECT_EQ("", settings_.journal->directory);
  EXPECT_FALSE(settings_.netmail);
  settings_ = {};
  EXPECT_EQ("", read(std::string(kComplete) +
                         "[journal]  ; the books\ndirectory = /srv/books\n",
                     true));
  ASSERT_TRUE(settings_.journal);
  EXPECT_EQ("/srv/books", settings_.journal->directory);
  EXPECT_TRUE(settings_.netmail);
}

// A path fits whatever its length; the file's size is what is bounded.
TEST_F(SettingsTest, LongLinesAndTheLargestFile) {
  // Lengths up to 65536 show that one long line is taken whole; only the file's total size is
  // bounded.
  for (size_t length : {190u, 4000u, 65536u}) {
    SCOPED_TRACE(length);
    std::string path = "/" + std::string(length - 1, 'd');
    settings_ = {};
    EXPECT_EQ("", read("[netmail]\ndirectory = " + path +
                           "\naddress = 2:5020/1\nname = B\n",
                       true));
    ASSERT_TRUE(settings_.netmail);
    EXPECT_EQ(path, settings_.netmail->directory);
  }
  std::string largest = std::string(kComplete) + "; ";
  // The x's fill the text to kMaxSettingsSize - 1 bytes and the LF makes it exactly
  // kMaxSettingsSize, the largest file taken. One byte more below is refused as EFBIG.
  largest += std::string(kMaxSettingsSize - largest.size() - 1, 'x') + "\n";
  settings_ = {};
  EXPECT_EQ("", read(largest, true));
  EXPECT_TRUE(settings_.netmail);
  settings_ = {};
  EXPECT_EQ("vexlor: vexlor.ini: File too large\n",
            read(largest + "\n", false));
  EXPECT_FALSE(settings_.netmail);
}

TEST_F(SettingsTest, UnreadableFileIsReported) {
  // A directory at the settings path is reported with its errno text, not taken as a missing file.
  ASSERT_EQ(0, mkdir("vexlor.ini", 0755));
  EXPECT_EQ("vexlor: vexlor.ini: Is a directory\n",
            read_path("vexlor.ini", false));
  ASSERT_EQ(0, rmdir("vexlor.ini"));
  // A FIFO would block an open for reading until a writer came; the test expects it refused as not
  // a regular file.
  ASSERT_EQ(0, mkfifo("vexlor.ini", 0644));  // refused, never waited on
  EXPECT_EQ("vexlor: vexlor.ini: Not a regular file\n",
            read_path("vexlor.ini", false));
}

// A read that fails is told as it failed, and nothing read before it is
// taken for the settings: /proc/self/mem opens as a plain file, and
// reading it where no memory is mapped fails with EIO.
TEST_F(SettingsTest, FailedReadIsReported) {
  if (!file_exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  // The link gives the memory file the settings file's name, so the report names vexlor.ini.
  ASSERT_EQ(0, symlink("/proc/self/mem", "vexlor.ini"));
  EXPECT_EQ("vexlor: vexlor.ini: Input/output error\n",
            read_path("vexlor.ini", false));
  EXPECT_FALSE(settings_.netmail);
}

}  // namespace
