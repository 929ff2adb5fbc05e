// Receipt file names: the name a node's receipt has by rule, one that
// every platform can hold, and the names given out in one run of G, so
// that no receipt takes another node's file.
#ifndef VEXLOR_RECEIPT_NAMES_H_
#define VEXLOR_RECEIPT_NAMES_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

// The receipt file name of a node, ".txt" after:
// - for a FidoNet address Z:N/F or Z:N/F.P (each part ASCII digits) with a
//   one-digit zone and a three-digit net, net and node run together:
//   "1:249/108" gives "249108.txt";
// - for any other address, net, "-" and node: "2:5020/1234.5" gives
//   "5020-1234.5.txt";
// - for any other text, the text without its characters 0, 1 and 5
//   (counting from 0), made a portable file name.
std::string receipt_file_name(std::string_view node_number);

// |name| as a file name of the working directory that every platform can
// hold, adjusted the same way everywhere so that one database gives the
// same receipts on each: "/", "\", control characters and the characters
// Windows forbids (<>:"|?*) become "_", and so do dots and spaces that end
// the name; a Windows device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0
// to LPT9, in any case, before the first dot) gets a "_" after it.
std::string portable_file_name(std::string name);

// A set of file names, compared in ASCII lower case, each with the node
// number whose receipt has it. One run of G may give out a name per record,
// so the set is kept compact: the names and node numbers lie back to back
// in large chunks, found through an open-addressing table of 32-bit
// references to them. Names are always compared in full.
class ReceiptNames {
 public:
  // Room for |expected| names before the table has to grow.
  explicit ReceiptNames(size_t expected = 0);

  // Gives |name| to |node| unless another node has it, in any letter case.
  // True when |node| has it now: given now, or earlier.
  bool claim(std::string_view name, std::string_view node);

  // How many names have been given out.
  size_t size() const { return count_; }

 private:
  struct Entry {
    std::string_view name;  // in ASCII lower case
    std::string_view node;
  };

  Entry entry(uint32_t ref) const;
  uint32_t append(std::string_view name, std::string_view node);
  size_t find_slot(std::string_view name) const;
  void grow();

  std::vector<std::string> chunks_;  // entries back to back, never moved
  std::vector<uint32_t> slots_;      // kEmpty or an entry's reference
  size_t count_ = 0;
};

// The file for the receipt of |node_number|, whose name by rule is |name|:
// |name| itself unless, in any letter case, the receipt of another node of
// this run or one of the program's own files has it; then the first free
// name with "-2", "-3", ... before its ".txt". Records of one node number
// share one file.
std::string unique_receipt_name(ReceiptNames* taken,
                                std::string_view node_number,
                                std::string_view name);

#endif  // VEXLOR_RECEIPT_NAMES_H_
