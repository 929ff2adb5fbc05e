// The database's nodes against the nodelist: a net billed in one step
// (--import), and the nodes that left, went down or joined (--check).
#ifndef VEXLOR_ROSTER_H_
#define VEXLOR_ROSTER_H_

#include <stdio.h>

#include <string>
#include <string_view>

#include "database.h"
#include "nodelist.h"

// The nodes --import takes: a zone "Z", a net "Z:N" or one node "Z:N/F".
struct NodePattern {
  FidoAddress address;
  int parts = 0;  // 1 zone, 2 net, 3 node
};

// Reads a pattern. False for any other text.
bool parse_node_pattern(std::string_view text, NodePattern* pattern);

// Whether the node |address| is one of |pattern|'s.
bool pattern_matches(const NodePattern& pattern, const FidoAddress& address);

// Appends a record for every node of |pattern| that the nodelist |nodelist|
// lists and the database does not bill yet, paid |today|, and writes
// "N nodes added, M already in the database" to |out|, counting nodes:
// a node listed twice is added once, as its last entry has it. The
// records go out a few megabytes at a time, each batch on the disk before
// the next; a failure takes them all back, while a crash leaves those
// written, whole records that a second --import goes on from. Returns the
// exit status: 0; 1 when the nodes were added but |out| failed; 2 after
// reporting a failure that added none, or a pattern the list has no node
// of.
int import_nodes(const std::string& nodelist, const NodePattern& pattern,
                 std::string_view today, FILE* out);

// Writes to |out| one line per difference between the database and the
// nodelist |nodelist|, in address order:
//   unlisted ADDRESS NAME  a billed node the list no longer holds
//   down ADDRESS NAME      a billed node listed as Down
//   hold ADDRESS NAME      a billed node listed as Hold
//   unbilled ADDRESS NAME  a node of a billed net that is not billed
// NAME is the BBS name, from the database for billed nodes and from the
// list for the others, with its control characters shown (see
// visible_controls) when |visible|, for a terminal. A node listed twice
// is as its last entry has it. Returns 0 without differences, 1 with, and
// 2 after reporting a failure.
int check_roster(const std::string& nodelist, FILE* out, bool visible = false);

// For Add: finds the node |node_number| in the nodelist |nodelist| and sets
// the BBS name, sysop, phone and city of |*initial| from it, and |*line|
// to a line naming the list and the node's keyword. False when the list
// does not hold it, or cannot be read (reported).
bool look_up_node(const std::string& nodelist, std::string_view node_number,
                  std::string* line, node_record* initial);

#endif  // VEXLOR_ROSTER_H_
