// 64-bit hashes of texts and numbers, for the checks that tell whether
// the books and the database still agree without keeping either in
// memory. Not for security: nobody chooses these inputs to collide.
#ifndef VEXLOR_HASHING_H_
#define VEXLOR_HASHING_H_

#include <stdint.h>
#include <string.h>

#include <string_view>

// The finalizer of splitmix64: every input bit moves every output bit.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// A hash of |text|, eight bytes a step.
inline uint64_t hash_text(std::string_view text) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  // The last bytes one at a time: a copy of a varying length would be a
  // call.
  uint64_t word = 0;
  for (size_t shift = 0; i < text.size(); ++i, shift += 8) {
    word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << shift;
  }
  return mix64(h ^ word);
}

#endif  // VEXLOR_HASHING_H_
