// The program's own temporary files, listed so that a signal that ends the
// program can remove them: a file in progress must never be left behind
// looking like a finished one.
#ifndef VEXLOR_TEMP_FILES_H_
#define VEXLOR_TEMP_FILES_H_

#include <stddef.h>

// How many paths the list holds at a time: room for a whole batch of
// output files (see OutputBatch) and a few more.
inline constexpr size_t kTrackedTempFiles = 2048 + 16;

// Adds |path| to the list. A path beyond the list's room, or longer than
// PATH_MAX, is not removed by a signal.
void track_temp_file(const char* path);

// Takes |path| off the list, once it has been renamed or removed: one
// call for each track_temp_file(). Paths taken off in the order they were
// added cost no search.
void untrack_temp_file(const char* path);

// Removes every listed file. Async-signal-safe: called from a signal
// handler.
void remove_temp_files();

#endif  // VEXLOR_TEMP_FILES_H_
