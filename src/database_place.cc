// Where the database is: node_db.dbt, or the file and directory it leads to.

#include "database_place.h"

#include "platform.h"

std::string DatabasePlace::beside(std::string_view name) const {
  if (directory == ".") return std::string(name);
  return directory + "/" + std::string(name);
}

DatabasePlace locate_database() {
  DatabasePlace place;
  FileInfo info;
  if (path_info(kDatabaseFile, &info) != 0 || info.type != FileType::kSymlink) {
    return place;
  }
  // A dangling link stays as it is: Add creates the file it names.
  if (real_path(kDatabaseFile, &place.file) != 0) return place;
  place.directory = place.file.substr(0, place.file.rfind('/'));
  if (place.directory.empty()) place.directory = "/";
  return place;
}
