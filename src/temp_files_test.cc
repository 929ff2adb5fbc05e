#include "temp_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

class TempFilesTest : public TempDirTest {};

// Paths come off the list mostly in the order they went on, while younger
// ones are still listed, as files of a batch do while the next are being
// written: the list takes new paths long after as many as it holds at a
// time have been through it, and a signal's cleanup removes those listed,
// and only those.
TEST_F(TempFilesTest, ListGoesOnTakingPathsAsOldOnesComeOff) {
  const size_t kListed = kTrackedTempFiles / 2 + 7;
  const size_t kTotal = kTrackedTempFiles * 5 + 3;
  // Long names, of many lengths, so that the paths' room is used round
  // and round too.
  auto name = [](size_t i) {
    return std::to_string(i) + std::string(150 + i % 97, 'n');
  };
  std::set<std::string> listed;
  for (size_t i = 0; i < kTotal; ++i) {
    track_temp_file(name(i).c_str());
    listed.insert(name(i));
    if (i % 10 == 3) {  // one discarded at once, out of turn
      untrack_temp_file(name(i).c_str());
      listed.erase(name(i));
    }
    if (i >= kListed && listed.erase(name(i - kListed)) == 1) {
      untrack_temp_file(name(i - kListed).c_str());
    }
  }
  std::set<std::string> kept;
  for (size_t i = kTotal - kListed - 20; i < kTotal; ++i) {
    write_file(name(i), "x");
    if (!listed.contains(name(i))) kept.insert(name(i));
  }
  remove_temp_files();
  std::vector<std::string> left = directory_entries();
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), kept);
  for (const std::string& path : listed) untrack_temp_file(path.c_str());
  write_file(name(kTotal - 1), "x");
  remove_temp_files();
  EXPECT_TRUE(file_exists(name(kTotal - 1)));
}

}  // namespace
