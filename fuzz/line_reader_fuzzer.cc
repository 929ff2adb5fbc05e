// The line reader's ways through any bytes agree with the lines of a
// reference made from the whole file, wherever its reads cut the file:
// - lines a group at a time, only some of them wanted, the bytes each
//   group was stored as making up the file again;
// - lines a group at a time, each but the first skipped;
// - all lines counted.
// The input's first bytes choose the group's size, the lines wanted and
// how often the rest is repeated, so that the file spans several reads.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "text_file.h"

namespace {

constexpr size_t kMaxGroup = 16;

// The reference's line |i|, or an empty one past the end.
std::string_view line_at(const std::vector<std::string>& lines, size_t i) {
  return i < lines.size() ? std::string_view(lines[i]) : std::string_view();
}

void check_groups(const std::string& bytes,
                  const std::vector<std::string>& lines, size_t count,
                  uint32_t wanted) {
  FILE* file = open_bytes(bytes);
  {
    LineReader in(file);
    std::string_view group[kMaxGroup];
    size_t at = 0;
    for (LineReader::Lines got;
         (got = in.next_lines(group, count, wanted, nullptr)) !=
         LineReader::Lines::kEnd;
         at += count) {
      if (got == LineReader::Lines::kTooLong) {
        std::string line;
        for (size_t i = 0; i < count; ++i) {
          in.read_line(&line);
          FUZZ_CHECK(line == line_at(lines, at + i));
        }
        continue;
      }
      for (size_t i = 0; i < count; ++i) {
        if (wanted & (1u << i)) FUZZ_CHECK(group[i] == line_at(lines, at + i));
      }
    }
    FUZZ_CHECK(in.error() == 0);
    FUZZ_CHECK(at >= lines.size() && at < lines.size() + count);
  }
  fclose(file);
}

void check_stored(const std::string& bytes, size_t count) {
  FILE* file = open_bytes(bytes);
  {
    LineReader in(file);
    std::string_view group[kMaxGroup];
    std::string_view stored;
    std::string joined;
    LineReader::Lines got;
    while ((got = in.next_lines(group, count, ~0u, &stored)) ==
           LineReader::Lines::kRead) {
      joined += stored;
    }
    if (got == LineReader::Lines::kEnd) {
      // All of the file, but for an end-of-file mark after a last group.
      FUZZ_CHECK(joined == bytes || joined + '\x1a' == bytes);
    }
  }
  fclose(file);
}

void check_skips(const std::string& bytes,
                 const std::vector<std::string>& lines, size_t count) {
  FILE* file = open_bytes(bytes);
  {
    LineReader in(file);
    std::string line;
    size_t at = 0;
    while (in.read_line(&line)) {
      FUZZ_CHECK(line == line_at(lines, at));
      size_t skipped = in.skip_lines(count - 1);
      size_t left = lines.size() - at - 1;
      FUZZ_CHECK(skipped == std::min(count - 1, left));
      at += count;
    }
    FUZZ_CHECK(at >= lines.size());
  }
  fclose(file);
  file = open_bytes(bytes);
  {
    LineReader in(file);
    FUZZ_CHECK(in.count_lines() == lines.size());
  }
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t count = data[0] % kMaxGroup + 1;
  uint32_t wanted = data[1] | static_cast<uint32_t>(data[1]) << 8;
  size_t copies = 1 + data[2] % 4 * 60;
  std::string_view piece(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::string bytes;
  for (size_t i = 0; i < copies && bytes.size() < (1 << 20); ++i) {
    bytes += piece;
  }
  std::vector<std::string> lines = reference_lines(bytes);
  check_groups(bytes, lines, count, wanted);
  check_stored(bytes, count);
  check_skips(bytes, lines, count);
  return 0;
}
