// Helpers shared by the unit tests.
#ifndef VEXLOR_TEST_UTIL_H_
#define VEXLOR_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

// Runs each test in a fresh temporary working directory, removed after.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir_;

 private:
  std::string old_cwd_;
};

// What the entry dialogue prints when every answer is given.
inline constexpr char kEntryDialogue[] =
    "Add a user to the database ...\n"
    "  Fido node #: "
    "     BBS name: "
    "Name of sysop: "
    "      Phone #: "
    "       Street: "
    "         City: "
    "     Province: "
    "  Postal Code: "
    "      Country: "
    "    Date paid: "
    "  Amount Paid: ";

// The same double: equal with the same sign (so 0 and -0 differ), or both
// NaN with the same sign.
::testing::AssertionResult SameDouble(double expected, double actual);

// The whole content of the file |path|; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);

// Sets or clears the immutable attribute of |path| (chattr +i). Returns 0
// or errno: EPERM when not root, ENOTTY where the file system has none.
int set_immutable(const std::string& path, bool immutable);

// Names of the entries of the working directory, sorted.
std::vector<std::string> directory_entries();

// A console whose input is |input| and whose output is kept in memory.
class FakeConsole {
 public:
  explicit FakeConsole(std::string_view input, bool editing = false);
  ~FakeConsole();
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  Console& console() { return *console_; }
  // Everything written to the console so far.
  std::string output();

 private:
  std::string in_path_;
  std::string out_path_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::unique_ptr<Console> console_;
};

#endif  // VEXLOR_TEST_UTIL_H_
