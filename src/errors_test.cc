#include "errors.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "text_file.h"

namespace {

TEST(ErrorsTest, ReportErrorNamesFileAndReason) {
  int before = reported_error_count();
  testing::internal::CaptureStderr();
  report_error("node_db.dbt", ENOENT);
  report_error("node_db.bak", ENOSPC, "the database was left unchanged");
  report_error("fifo", kNotRegularFile);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexlor: node_db.dbt: No such file or directory\n"
            "vexlor: node_db.bak: No space left on device; the database was "
            "left unchanged\n"
            "vexlor: fifo: Not a regular file\n");
  EXPECT_EQ(reported_error_count(), before + 3);
}

// A name in a message stays on its line and readable: control characters
// become "?", and past 80 bytes only the first 60 characters are shown,
// never half a character.
TEST(ErrorsTest, QuotedNameIsOneReadableLine) {
  const std::string euro = "\xE2\x82\xAC";
  std::string euros;
  for (int i = 0; i < 60; ++i) euros += euro;
  std::string cyrillic;  // 82 bytes, 41 characters
  for (int i = 0; i < 41; ++i) cyrillic += "\xD0\x96";
  static const struct {
    std::string name;
    std::string quoted;
  } kCases[] = {
      {"249108.txt", "249108.txt"},
      {"", ""},
      {"a\nb\rc\033[2J\x7f.txt", "a?b?c?[2J?.txt"},
      {std::string(80, 'n'), std::string(80, 'n')},
      {std::string(81, 'n'), std::string(60, 'n') + "..."},
      {std::string(10000, 'n'), std::string(60, 'n') + "..."},
      {euros + "tail", euros + "..."},
      {std::string(59, 'n') + euro + std::string(30, 'n'),
       std::string(59, 'n') + euro + "..."},
      {std::string(85, '\xff'), std::string(60, '\xff') + "..."},
      // Past 80 bytes, but fewer than 60 characters: whole.
      {cyrillic, cyrillic},
      {std::string(59, 'n') + cyrillic.substr(0, 24),
       std::string(59, 'n') + cyrillic.substr(0, 2) + "..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(quoted_name(c.name), c.quoted);
  }
}

}  // namespace
