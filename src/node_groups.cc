// The records of one node: those that share a node number or an address.

#include "node_groups.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "database.h"
#include "fido_address.h"
#include "text_file.h"

namespace {

// The values of |sorted| that it holds more than once.
std::vector<size_t> repeated(const std::vector<size_t>& sorted) {
  std::vector<size_t> out;
  // Only runs of equal neighbours count, and out.back() keeps each value once: {3,3,3,5,7,7} gives
  // {3,7}.
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1] &&
        (out.empty() || out.back() != sorted[i])) {
      out.push_back(sorted[i]);
    }
  }
  return out;
}

}  // namespace

// Everything is cleared first, so a second read() replaces the groups rather than adding to them.
int NodeGroups::read(FILE* db, int64_t size, bool addresses) {
  texts_.clear();
  addresses_.clear();
  multi_addresses_.clear();
  // A first pass keeps a hash of every node number; only those whose hash
  // comes twice are read again and counted as text.
  std::vector<size_t> hashes;
  std::hash<std::string_view> hash;
  {
    LineReader in(db, size);
    for_each_node_number(in, [&](std::string_view node) {
      hashes.push_back(hash(node));
      FidoAddress address;
      if (addresses && parse_node_number(node, &address)) {
        addresses_.push_back(address_key(address));
      }
      return true;
    });
    // A failed read returns before anything is sorted, leaving texts_ empty and addresses_
    // unsorted.
    if (in.error() != 0) return in.error();
  }
  std::ranges::sort(hashes);
  std::vector<size_t> twice = repeated(hashes);
  // Assigning an empty vector frees the hashes' memory before the second pass; clear() would keep
  // the capacity.
  hashes = std::vector<size_t>();
  if (!twice.empty()) {
    std::unordered_set<size_t> wanted(twice.begin(), twice.end());
    LineReader in(db, size);
    for_each_node_number(in, [&](std::string_view node) {
      // A text is counted only when its hash was seen twice, so texts with a single record are
      // never copied.
      if (!wanted.contains(hash(node))) return true;
      auto at = texts_.find(node);
      if (at == texts_.end()) at = texts_.emplace(node, 0).first;
      ++at->second;
      return true;
    });
    if (in.error() != 0) return in.error();
    // A text whose hash only collided with another text's hash still gets counted, but only once,
    // so dropping counts below 2 leaves true repeats only.
    std::erase_if(texts_, [](const auto& text) { return text.second < 2; });
  }
  std::ranges::sort(addresses_);
  // This counts the runs of the sorted keys: {a,a,b} gives multi_addresses_[a] = 2, and b is left
  // out of the map.
  for (size_t i = 0; i < addresses_.size();) {
    size_t end = i + 1;
    while (end < addresses_.size() && addresses_[end] == addresses_[i]) ++end;
    if (end - i > 1) {
      multi_addresses_[addresses_[i]] = static_cast<uint32_t>(end - i);
    }
    i = end;
  }
  addresses_.erase(std::unique(addresses_.begin(), addresses_.end()),
                   addresses_.end());
  addresses_.shrink_to_fit();
  return 0;
}

uint32_t NodeGroups::records_of_text(std::string_view text) const {
  auto found = texts_.find(text);
  // A text absent from texts_ has one record, or none at all, and is answered as 1.
  return found == texts_.end() ? 1 : found->second;
}

uint32_t NodeGroups::records_of_address(uint64_t key) const {
  auto found = multi_addresses_.find(key);
  return found == multi_addresses_.end() ? 1 : found->second;
}

bool NodeGroups::Countdown::last_of_text(std::string_view text) {
  auto found = texts_.find(text);
  // Texts absent from the copy are singletons and are last at once. A count of 2 answers false,
  // then true.
  return found == texts_.end() || --found->second == 0;
}

bool NodeGroups::Countdown::last_of_address(uint64_t key) {
  auto found = addresses_.find(key);
  return found == addresses_.end() || --found->second == 0;
}
