// Removing and changing records. The database is only ever appended to in
// place; these commands write it anew into node_db.new, keep the old one as
// node_db.bak and then put the new one in its place. At every instant
// node_db.dbt is either the whole old or the whole new database, and
// node_db.bak a whole earlier one; a rewrite that fails leaves both as they
// were and says so. When node_db.dbt is a symlink, these files are those
// beside the database it leads to, and the link stays.
#ifndef VEXLOR_REWRITE_H_
#define VEXLOR_REWRITE_H_

#include <functional>

#include "console.h"
#include "database.h"
#include "files.h"

// What a rewrite does with one record.
enum class RecordAction { kKeep, kDrop, kAbandon };

// Streams the database through |edit|, which may change the record, and
// replaces the database by the result. kAbandon stops the rewrite and
// changes nothing. A missing database is left missing; one the program
// may not write (read-only, immutable) is refused before anything is
// written. Returns false when nothing was replaced.
bool rewrite_database(const std::function<RecordAction(node_record*)>& edit);

// The notice of R and M when no record has the node number typed.
inline constexpr char kNoSuchNode[] =
    "No record has that node number; nothing changed.\n";

// Menu command R: removes every record with the node number typed. When
// there is none, says so and touches no file: node_db.bak keeps the last
// real change.
void remove_user(Console& console);

// Menu command M: asks anew for every record with the node number typed,
// adding the amount it had to the amount typed. When there is none, says
// so and touches no file.
void modify_record(Console& console);

#endif  // VEXLOR_REWRITE_H_
