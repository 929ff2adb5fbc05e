/*
 * Checks manual_hint against real files: each case lays out a tree of one-byte files, and
 * sometimes directory links, under its own directory, then compares the hint for an executable
 * path and a working directory with the expected text. An expected "ROOT" is replaced by that
 * directory, because absolute hints carry the temporary directory's path. The cases cover the
 * Windows archive, installed prefixes, a checkout holding its build tree, a build configured
 * outside its checkout, and links to the page.
 */
#include "manual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class ManualHintTest : public TempDirTest {};

// Each case lays out its files under a fresh directory, ROOT, and asks
// where the manual of |executable| is for a user in |cwd|.
TEST_F(ManualHintTest, NamesTheManualBesideTheProgram) {
  // No origin is given here, so the page is found by climbing from the executable's directory:
  // src/build/release, src/build, then src, which holds man/vexlor.1. From src/build/release the
  // hint climbs twice to src, giving "../../man/vexlor.1".
  const std::string kCheckout[] = {"src/man/vexlor.1", "src/CMakeLists.txt",
                                   "src/build/release/vexlor"};
  // The prefix opt/usr is neither /usr nor /usr/local, so the hint names the page's path. From
  // opt/usr/bin it climbs once to the prefix: "../share/man/man1/vexlor.1.gz".
  const std::string kInstalled[] = {"opt/usr/bin/vexlor",
                                    "opt/usr/share/man/man1/vexlor.1.gz"};
  static const struct {
    const char* name;
    bool checkout;
    bool installed;
    std::vector<std::string> other_files;
    const char* executable;
    const char* cwd;
    // The staging case finds the prefix's .gz page before any climb to src/man, and from work,
    // outside that prefix, the path stays absolute.
    const char* expected;  // ROOT/ stands for the case's directory
  } kCases[] = {
      {"checkout, from its top",
       true,
       false,
       {},
       "src/build/release/vexlor",
       "src",
       "man ./man/vexlor.1"},
      {"checkout, from run/",
       true,
       false,
       {},
       "src/build/release/vexlor",
       "src/run",
       "man ../man/vexlor.1"},
      {"checkout, from its build",
       true,
       false,
       {},
       "src/build/release/vexlor",
       "src/build/release",
       "man ../../man/vexlor.1"},
      {"checkout, from man/",
       true,
       false,
       {},
       "src/build/release/vexlor",
       "src/man",
       "man ./vexlor.1"},
      {"checkout, from elsewhere",
       true,
       false,
       {},
       "src/build/release/vexlor",
       "work",
       "man ROOT/src/man/vexlor.1"},
      {"installed, from elsewhere",
       false,
       true,
       {},
       "opt/usr/bin/vexlor",
       "work",
       "man ROOT/opt/usr/share/man/man1/vexlor.1.gz"},
      {"installed, from its prefix",
       false,
       true,
       {},
       "opt/usr/bin/vexlor",
       "opt/usr/bin",
       "man ../share/man/man1/vexlor.1.gz"},
      // A checkout's staging install keeps to its own page.
      {"installed inside a checkout",
       true,
       false,
       {"src/stage/usr/bin/vexlor", "src/stage/usr/share/man/man1/vexlor.1.gz"},
       "src/stage/usr/bin/vexlor",
       "work",
       "man ROOT/src/stage/usr/share/man/man1/vexlor.1.gz"},
      {"Windows archive",
       false,
       false,
       {"zip/vexlor.exe", "zip/vexlor.txt"},
       "zip/vexlor.exe",
       "zip",
       "vexlor.txt, beside vexlor.exe"},
      {"no manual anywhere",
       false,
       false,
       {"lone/bin/vexlor"},
       "lone/bin/vexlor",
       "lone",
       ""},
      // A man/vexlor.1 that is no file is no manual.
      {"a directory named like the page",
       false,
       false,
       {"dir/man/vexlor.1/x", "dir/build/vexlor"},
       "dir/build/vexlor",
       "dir",
       ""},
  };
  // Numbering the case directories keeps one case's files from being found by the next.
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string root = dir_ + "/" + std::to_string(++n);
    std::vector<std::string> files = c.other_files;
    if (c.checkout)
      files.insert(files.end(), std::begin(kCheckout), std::end(kCheckout));
    if (c.installed)
      files.insert(files.end(), std::begin(kInstalled), std::end(kInstalled));
    for (const std::string& file : files) {
      fs::create_directories(fs::path(root + "/" + file).parent_path());
      write_file(root + "/" + file, "x");
    }
    // manual_hint compares |cwd| with other paths only as text, but the directory is made as a
    // user's would exist.
    fs::create_directories(root + "/" + c.cwd);
    std::string expected = c.expected;
    // Each expected string holds "ROOT" at most once, so one replacement is enough.
    if (size_t at = expected.find("ROOT"); at != std::string::npos) {
      expected.replace(at, 4, root);
    }
    EXPECT_EQ(expected,
              manual_hint(root + "/" + c.executable, root + "/" + c.cwd));
  }
}

// A build in a directory outside the checkout has no page above it: the
// checkout it was configured from tells where the page is, for the program
// in its build tree only.
TEST_F(ManualHintTest, BuildOutsideTheCheckoutNamesItsCheckoutsPage) {
  // Paths are relative to the case's directory; an empty build_dir leaves the whole origin empty.
  static const struct {
    const char* name;
    const char* executable;
    const char* cwd;
    const char* build_dir;   // as configured
    const char* source_dir;  // as configured
    const char* expected;    // ROOT/ stands for the case's directory
  } kCases[] = {
      {"from elsewhere", "out/build/vexlor", "work", "out/build", "src",
       "man ROOT/src/man/vexlor.1"},
      {"from the checkout", "out/build/vexlor", "src/run", "out/build", "src",
       "man ../man/vexlor.1"},
      {"a build type's directory", "out/build/Release/vexlor", "work",
       "out/build", "src", "man ROOT/src/man/vexlor.1"},
      {"configured through a link", "out/build/vexlor", "work", "link/build",
       "linked-src", "man ROOT/src/man/vexlor.1"},
      {"a copy of the program elsewhere", "copy/vexlor", "work", "out/build",
       "src", ""},
      {"a build directory named alike", "out/build2/vexlor", "work",
       "out/build", "src", ""},
      {"the checkout gone", "out/build/vexlor", "work", "out/build", "gone",
       ""},
      {"not configured", "out/build/vexlor", "work", "", "", ""},
  };
  // Every case gets the same files, so only the origin and the executable decide the result.
  // "out/build2/vexlor" is not within "out/build", because within needs a '/' right after the
  // outer path.
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string root = dir_ + "/" + std::to_string(++n);
    for (const char* file :
         {"src/man/vexlor.1", "out/build/vexlor", "out/build/Release/vexlor",
          "out/build2/vexlor", "copy/vexlor"}) {
      fs::create_directories(fs::path(root + "/" + file).parent_path());
      write_file(root + "/" + file, "x");
    }
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/src/run");
    // checkout_page resolves both configured directories with real_path, so link/build becomes
    // ROOT/out/build and holds the executable, and linked-src becomes ROOT/src. That is why the
    // expected hint names src rather than linked-src.
    fs::create_directory_symlink(root + "/out", root + "/link");
    fs::create_directory_symlink(root + "/src", root + "/linked-src");
    BuildOrigin origin;
    if (*c.build_dir != '\0') {
      origin = {root + "/" + c.build_dir, root + "/" + c.source_dir};
    }
    std::string expected = c.expected;
    if (size_t at = expected.find("ROOT"); at != std::string::npos) {
      expected.replace(at, 4, root);
    }
    EXPECT_EQ(expected, manual_hint(root + "/" + c.executable,
                                    root + "/" + c.cwd, origin));
  }
}

// A page that a package manager links in place counts; a link that leads
// nowhere does not.
TEST_F(ManualHintTest, FollowsLinksToThePage) {
  // is_file follows the link to check for a regular file, yet the hint shows the link's own path:
  // from a, "./man/vexlor.1".
  fs::create_directories("real");
  write_file(dir_ + "/real/vexlor.1", "x");
  fs::create_directories("a/man");
  fs::create_directories("a/build");
  fs::create_symlink(dir_ + "/real/vexlor.1", "a/man/vexlor.1");
  EXPECT_EQ("man ./man/vexlor.1",
            manual_hint(dir_ + "/a/build/vexlor", dir_ + "/a"));
  // With its target removed the link dangles, real_path fails, and no page is found.
  fs::remove("real/vexlor.1");
  EXPECT_EQ("", manual_hint(dir_ + "/a/build/vexlor", dir_ + "/a"));
}

}  // namespace
