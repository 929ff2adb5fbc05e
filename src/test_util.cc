#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

void TempDirTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vexlor-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void TempDirTest::TearDown() {
  if (!old_cwd_.empty()) {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  if (!dir_.empty()) {
    // Tests may leave files without write permission; make them removable.
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
}

::testing::AssertionResult SameDouble(double expected, double actual) {
  bool same = isnan(expected)
                  ? isnan(actual) && signbit(expected) == signbit(actual)
                  : expected == actual && signbit(expected) == signbit(actual);
  if (same) return ::testing::AssertionSuccess();
  char text[128];
  snprintf(text, sizeof text, "expected %a (%.17g), got %a (%.17g)", expected,
           expected, actual, actual);
  return ::testing::AssertionFailure() << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

FakeConsole::FakeConsole(std::string_view input, bool editing) {
  in_fd_ = memfd_create("console-input", MFD_CLOEXEC);
  EXPECT_GE(in_fd_, 0);
  EXPECT_EQ(write(in_fd_, input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  lseek(in_fd_, 0, SEEK_SET);
  out_ = open_memstream(&out_buffer_, &out_size_);
  console_ = std::make_unique<Console>(in_fd_, out_, editing);
}

FakeConsole::~FakeConsole() {
  console_.reset();
  fclose(out_);
  free(out_buffer_);
  close(in_fd_);
}

std::string FakeConsole::output() {
  fflush(out_);
  return std::string(out_buffer_, out_size_);
}
