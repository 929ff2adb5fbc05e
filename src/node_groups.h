// The records of one node: which records of the database share their node
// number, and which share their FidoNet address, found from the node
// numbers alone. G bills a node once, at its last record, from what it
// kept of the earlier ones, and so never holds the whole database.
#ifndef VEXLOR_NODE_GROUPS_H_
#define VEXLOR_NODE_GROUPS_H_

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NodeGroups {
  // Node numbers are looked up as they lie in the reader's buffer, never
  // copied: one may be as long as a field can be.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  using TextCounts =
      std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;

 public:
  // Reads the node numbers of the first |size| bytes of |db|; with
  // |addresses|, reads them as FidoNet addresses too. Costs 16 bytes a
  // record while it reads, and then only the node numbers of several
  // records and, with |addresses|, 8 bytes an address. Returns 0 or the
  // failure of a read.
  int read(FILE* db, int64_t size, bool addresses);

  // How many records have the node number |text|, exactly as written.
  uint32_t records_of_text(std::string_view text) const;

  // How many records have the address |key| (address_key()).
  uint32_t records_of_address(uint64_t key) const;

  // Every address of a record, sorted, each once.
  const std::vector<uint64_t>& addresses() const { return addresses_; }

  // Counts down the records of each group with several, for a pass
  // through the database in order.
  class Countdown {
   public:
    explicit Countdown(const NodeGroups& groups)
        : texts_(groups.texts_), addresses_(groups.multi_addresses_) {}
    // Takes the next record of the node number |text|: whether it is the
    // last of them.
    bool last_of_text(std::string_view text);
    // The same for the address |key|.
    bool last_of_address(uint64_t key);

   private:
    TextCounts texts_;
    std::unordered_map<uint64_t, uint32_t> addresses_;
  };

 private:
  // Node numbers of more than one record, with how many have each.
  TextCounts texts_;
  std::vector<uint64_t> addresses_;
  std::unordered_map<uint64_t, uint32_t> multi_addresses_;
};

#endif  // VEXLOR_NODE_GROUPS_H_
