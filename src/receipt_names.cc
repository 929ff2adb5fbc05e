// Receipt file names: by rule, safe on every platform, and unique in a run.

#include "receipt_names.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "ascii.h"
#include "fido_address.h"
#include "files.h"

namespace {

// A reference is a chunk's index in its high 16 bits and an offset in it in
// the low 16. An entry longer than a chunk gets a chunk of its own.
constexpr size_t kChunkSize = size_t{1} << 16;
constexpr size_t kMaxChunks = 0xffff;  // so no reference is kEmpty
constexpr uint32_t kEmpty = 0xffffffff;

// |name| in ASCII lower case: the key under which a file system that
// ignores letter case, as those of Windows and macOS do, finds the file.
std::string folded(std::string_view name) { return ascii_lowered(name); }

// Lengths are stored in 7-bit groups, low first, so that a short name and
// node number cost one byte each.
void put_length(std::string* out, size_t n) {
  for (; n >= 0x80; n >>= 7) out->push_back(static_cast<char>(n | 0x80));
  out->push_back(static_cast<char>(n));
}

size_t get_length(const char** p) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(*(*p)++);
    n |= size_t{byte & 0x7fu} << shift;
    if (byte < 0x80) return n;
  }
}

// The table size, a power of two, that holds |names| at most 3/4 full.
size_t slots_for(size_t names) {
  size_t slots = 16;
  while (slots / 4 * 3 < names) slots *= 2;
  return slots;
}

bool is_program_file(std::string_view folded_name) {
  static const std::string kFiles[] = {
      folded(kTemplateFile),    folded(kTableFile),   folded(kDatabaseFile),
      folded(kBackupFile),      folded(kRewriteFile), folded(kBackupTempFile),
      folded(kBackupAsideFile),
  };
  return std::find(std::begin(kFiles), std::end(kFiles), folded_name) !=
         std::end(kFiles);
}

}  // namespace

ReceiptNames::ReceiptNames(size_t expected)
    : slots_(slots_for(expected), kEmpty) {}

bool ReceiptNames::claim(std::string_view name, std::string_view node) {
  std::string key = folded(name);
  size_t slot = find_slot(key);
  if (slots_[slot] != kEmpty) return entry(slots_[slot]).node == node;
  if (count_ >= slots_.size() / 4 * 3) {
    grow();
    slot = find_slot(key);
  }
  slots_[slot] = append(key, node);
  ++count_;
  return true;
}

ReceiptNames::Entry ReceiptNames::entry(uint32_t ref) const {
  const char* p = chunks_[ref >> 16].data() + (ref & 0xffff);
  size_t name_size = get_length(&p);
  size_t node_size = get_length(&p);
  return {{p, name_size}, {p + name_size, node_size}};
}

// Adds an entry at the end of the last chunk, or of a new one where it
// does not fit; chunks are never moved, so the set never holds two copies
// of its names at once.
uint32_t ReceiptNames::append(std::string_view name, std::string_view node) {
  std::string header;
  put_length(&header, name.size());
  put_length(&header, node.size());
  size_t bytes = header.size() + name.size() + node.size();
  if (chunks_.empty() || chunks_.back().size() + bytes > kChunkSize) {
    if (chunks_.size() == kMaxChunks) {
      throw std::length_error("too many receipt names");
    }
    chunks_.emplace_back().reserve(std::max(bytes, kChunkSize));
  }
  std::string& chunk = chunks_.back();
  auto ref = static_cast<uint32_t>((chunks_.size() - 1) << 16 | chunk.size());
  chunk += header;
  chunk += name;
  chunk += node;
  return ref;
}

// The slot that holds |name| (folded), or the empty one where it belongs.
size_t ReceiptNames::find_slot(std::string_view name) const {
  size_t mask = slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(name)&mask;;
       i = (i + 1) & mask) {
    if (slots_[i] == kEmpty || entry(slots_[i]).name == name) return i;
  }
}

void ReceiptNames::grow() {
  std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
  old.swap(slots_);
  for (uint32_t ref : old) {
    if (ref != kEmpty) slots_[find_slot(entry(ref).name)] = ref;
  }
}

std::string unique_receipt_name(ReceiptNames* taken,
                                std::string_view node_number,
                                std::string_view name) {
  std::string_view stem = name;
  std::string_view extension;
  if (name.ends_with(".txt")) {
    stem.remove_suffix(4);
    extension = ".txt";
  }
  std::string candidate(name);
  for (int n = 2;; ++n) {
    if (!is_program_file(folded(candidate)) &&
        taken->claim(candidate, node_number)) {
      return candidate;
    }
    candidate =
        std::string(stem) + "-" + std::to_string(n) + std::string(extension);
  }
}

std::string receipt_file_name(std::string_view node_number) {
  // The name follows the text: leading zeros, a ".0" and numbers beyond
  // 16 bits stay as written.
  FidoAddressText address;
  if (split_fido_address(node_number, &address)) {
    // Leaving out characters 0, 1 and 5 (counting from 0) keeps net and
    // node apart only for a one-digit zone and a three-digit net.
    std::string_view dash =
        address.zone.size() == 1 && address.net.size() == 3 ? "" : "-";
    std::string name = std::string(address.net) + std::string(dash) +
                       std::string(address.node);
    if (!address.point.empty()) name += "." + std::string(address.point);
    return name + ".txt";
  }
  std::string name;
  for (size_t i = 0; i < node_number.size(); ++i) {
    if (i != 0 && i != 1 && i != 5) name += node_number[i];
  }
  return portable_file_name(name + ".txt");
}

namespace {

bool forbidden_in_names(char c) {
  return static_cast<unsigned char>(c) < 32 ||
         std::string_view("<>:\"|?*/\\").find(c) != std::string_view::npos;
}

// Equal to |upper|, an upper-case ASCII word, in any letter case.
bool same_word(std::string_view text, std::string_view upper) {
  return equal_ignoring_case(text, upper);
}

// Whether Windows takes |base|, a name up to its first dot, for a device.
// It ignores spaces at the end, and knows the ports also with a
// superscript 1, 2 or 3 (in UTF-8).
bool is_device_name(std::string_view base) {
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::any_of(kDevices, [&](std::string_view device) {
        return same_word(base, device);
      })) {
    return true;
  }
  std::string_view port = base.substr(0, 3);
  if (!same_word(port, "COM") && !same_word(port, "LPT")) return false;
  std::string_view number = base.substr(port.size());
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
         number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string portable_file_name(std::string name) {
  std::ranges::replace_if(name, forbidden_in_names, '_');
  // Windows drops dots and spaces at the end of a name.
  for (size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] != '.' && name[i - 1] != ' ') break;
    name[i - 1] = '_';
  }
  size_t base_end = std::min(name.find('.'), name.size());
  if (is_device_name(std::string_view(name).substr(0, base_end))) {
    name.insert(name.begin() + static_cast<std::ptrdiff_t>(base_end), '_');
  }
  return name;
}
