// Helpers shared by the unit tests.

#include "test_util.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <math.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A new, uniquely named path in the temporary directory: tests of several
// engineers and runs share the machine.
fs::path unique_temp_path(std::string_view prefix) {
  // Drawn afresh each time: the state of a generator would be copied by
  // fork(), and the children would then pick the same names.
  std::random_device random;
  for (;;) {
    uint64_t number = (uint64_t{random()} << 32) | random();
    fs::path path = fs::temp_directory_path() /
                    (std::string(prefix) + std::to_string(number));
    if (!fs::exists(path)) return path;
  }
}

}  // namespace

void TempDirTest::SetUp() {
  old_cwd_ = fs::current_path().string();
  fs::path dir;
  // create_directory() is false when another run took the name first.
  do {
    dir = unique_temp_path("vexlor-test-");
  } while (!fs::create_directory(dir));
  dir_ = dir.string();
  fs::current_path(dir);
}

void TempDirTest::TearDown() {
  if (!old_cwd_.empty()) {
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    EXPECT_FALSE(ec) << old_cwd_ << ": " << ec.message();
  }
  if (!dir_.empty()) {
    // Tests may leave files without write permission; make them removable.
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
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
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

int set_immutable(const std::string& path, bool immutable) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int err = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
  if (immutable) {
    flags |= FS_IMMUTABLE_FL;
  } else {
    flags &= ~FS_IMMUTABLE_FL;
  }
  if (err == 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
  close(fd);
  return err;
}

std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(".", ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// A new file in the temporary directory, open for reading and writing.
FILE* create_temp_file(std::string* path) {
  *path = unique_temp_path("vexlor-console-").string();
  FILE* file = fopen(path->c_str(), "w+b");
  EXPECT_NE(file, nullptr) << *path;
  return file;
}

}  // namespace

// Input and output go through files, which every platform has.
FakeConsole::FakeConsole(std::string_view input, bool editing) {
  in_ = create_temp_file(&in_path_);
  out_ = create_temp_file(&out_path_);
  EXPECT_EQ(fwrite(input.data(), 1, input.size(), in_), input.size());
  fflush(in_);
  rewind(in_);
  console_ = std::make_unique<Console>(fileno(in_), out_, editing);
}

FakeConsole::~FakeConsole() {
  console_.reset();
  fclose(out_);
  fclose(in_);
  // Removed once closed: Windows cannot remove an open file.
  std::error_code ignored;
  fs::remove(in_path_, ignored);
  fs::remove(out_path_, ignored);
}

std::string FakeConsole::output() {
  fflush(out_);
  return read_file(out_path_);
}
