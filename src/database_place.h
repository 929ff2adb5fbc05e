// Where the database is: node_db.dbt itself, or, when that is a symlink,
// the file it leads to and that file's directory. The lock and the rewrite
// both go by it.
#ifndef VEXLOR_DATABASE_PLACE_H_
#define VEXLOR_DATABASE_PLACE_H_

#include <string>
#include <string_view>

#include "files.h"

// Where the database is. node_db.dbt may be a symlink to a database in
// another directory: the rewrite then writes its files beside the file the
// link leads to and keeps the link, and the lock is taken on that
// directory, so that it covers the database wherever it is reached from.
struct DatabasePlace {
  std::string directory = ".";  // of the file the link leads to, if any
  std::string file = kDatabaseFile;

  // The path of |name| in |directory|.
  std::string beside(std::string_view name) const;
};

// Follows node_db.dbt when it is a symlink that leads to a file.
DatabasePlace locate_database();

#endif  // VEXLOR_DATABASE_PLACE_H_
