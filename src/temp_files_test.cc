#include "temp_files.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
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

// On Windows the cleanup runs on a thread of its own while the program
// goes on listing and unlisting paths. Run so, it removes only listed
// files: never one that a path was renamed to, never another file, and
// the list stays whole for the program.
TEST_F(TempFilesTest, CleanupOnAnotherThreadRemovesOnlyListedFiles) {
  const int kFiles = 3000;
  write_file("keep", "never listed");
  std::atomic<bool> done = false;
  std::thread cleanup([&] {
    while (!done) remove_temp_files();
  });
  std::vector<int> renamed;
  for (int i = 0; i < kFiles; ++i) {
    // Names of many lengths, so that the paths' room is used round and
    // round while the cleanup reads it.
    std::string temp = "t" + std::to_string(i) + std::string(i % 200, 'x');
    std::string out = "out" + std::to_string(i);
    track_temp_file(temp.c_str());
    write_file(temp, "data");
    // The cleanup may have removed it already: then it is not renamed.
    if (rename(temp.c_str(), out.c_str()) == 0) renamed.push_back(i);
    untrack_temp_file(temp.c_str());
  }
  done = true;
  cleanup.join();
  EXPECT_EQ(read_file("keep"), "never listed");
  for (int i : renamed) {
    EXPECT_EQ(read_file("out" + std::to_string(i)), "data") << i;
  }
  // Nothing is left listed: a last cleanup removes nothing.
  write_file("t1", "a later file of a listed name");
  remove_temp_files();
  EXPECT_TRUE(file_exists("t1"));
}

}  // namespace
