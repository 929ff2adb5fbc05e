#include "streams.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace {

// A device that takes no byte: every write fails with ENOSPC, once the
// stream's buffer goes out.
FILE* open_full() { return fopen("/dev/full", "wb"); }

TEST(StreamsTest, WriteFailureIsItsOwnReason) {
  FILE* full = open_full();
  ASSERT_NE(full, nullptr);
  // Larger than the stream's buffer: written at once.
  EXPECT_EQ(write_stream(full, std::string(1 << 16, 'x')), ENOSPC);
  fclose(full);
}

TEST(StreamsTest, BufferedWriteFailsAtTheFlush) {
  FILE* full = open_full();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(write_stream(full, "a line\n"), 0);
  EXPECT_EQ(flush_stream(full), ENOSPC);
  fclose(full);
}

// A stream whose error flag an earlier write set, while errno has moved
// on to 0: the flush must not pass for success.
TEST(StreamsTest, EarlierFailureIsNeverSuccess) {
  FILE* full = open_full();
  ASSERT_NE(full, nullptr);
  EXPECT_NE(write_stream(full, std::string(1 << 16, 'x')), 0);
  errno = 0;
  EXPECT_EQ(flush_stream(full), EIO);
  fclose(full);
}

TEST(StreamsTest, ReadFailureAndEnd) {
  FILE* directory = fopen(".", "rb");
  ASSERT_NE(directory, nullptr);
  char buffer[16];
  size_t got = 1;
  EXPECT_EQ(read_stream(directory, buffer, sizeof buffer, &got), EISDIR);
  EXPECT_EQ(got, 0u);
  fclose(directory);

  FILE* empty = fopen("/dev/null", "rb");
  ASSERT_NE(empty, nullptr);
  got = 1;
  EXPECT_EQ(read_stream(empty, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 0u);
  fclose(empty);
}

}  // namespace
