// The names of the files the program keeps in its working directory, in
// one place, so that any part of it can name them without depending on
// the part that writes them.
#ifndef VEXLOR_FILES_H_
#define VEXLOR_FILES_H_

inline constexpr char kDatabaseFile[] = "node_db.dbt";
inline constexpr char kRewriteFile[] = "node_db.new";
inline constexpr char kBackupFile[] = "node_db.bak";
inline constexpr char kBackupTempFile[] = "node_db.bak.tmp";
// The earlier backup, kept while a rewrite replaces it where two names
// cannot be swapped.
inline constexpr char kBackupAsideFile[] = "node_db.bak.old";
inline constexpr char kLockFile[] = "node_db.lck";  // Windows only
inline constexpr char kTemplateFile[] = "bill1.txt";
inline constexpr char kTableFile[] = "table";
inline constexpr char kSettingsFile[] = "vexlor.ini";
inline constexpr char kNetmailLogFile[] = "netmail.log";  // beside the database

#endif  // VEXLOR_FILES_H_
