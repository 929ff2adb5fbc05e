// Rewriting the database, as R and M do. The database is only ever
// appended to in place; a rewrite writes it anew into node_db.new, keeps
// the old one as node_db.bak and then puts the new one in its place. At every
// instant node_db.dbt is either the whole old or the whole new database, and
// node_db.bak a whole earlier one; a rewrite that fails leaves both as they
// were and says so. When node_db.dbt is a symlink, these files are those
// beside the database it leads to, and the link stays.
#ifndef VEXLOR_REWRITE_H_
#define VEXLOR_REWRITE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "files.h"

// What a rewrite does with one record.
enum class RecordAction { kKeep, kDrop };

// Whether the database can be opened for a rewrite: for writing too, so
// that one the program may not change (read-only, immutable) is refused
// as Add refuses it. A missing one can. Reports why not.
bool can_open_for_rewrite();

// What rewrite_node() did.
enum class NodeRewrite { kDone, kNoSuchNode, kFailed };

// Rewrites the database through |edit|, which sees the records of the node
// number |node| (a bare one, see is_node()) only, when there is one. With
// |expected|, only when those records are still exactly |expected|, as a
// dialogue read them without the lock: another copy may have changed them
// meanwhile. The check and the rewrite hold the lock together, so that no other
// copy changes the database in between. A failure is reported here; kNoSuchNode
// changes no file and is for the caller to tell.
NodeRewrite rewrite_node(const std::string& node,
                         const std::vector<node_record>* expected,
                         const std::function<RecordAction(node_record*)>& edit);

#endif  // VEXLOR_REWRITE_H_
