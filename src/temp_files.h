// The program's own temporary files, listed so that a signal that ends the
// program can remove them: a file in progress must never be left behind
// looking like a finished one.
#ifndef VEXLOR_TEMP_FILES_H_
#define VEXLOR_TEMP_FILES_H_

// Adds |path| to the list. The list holds a few paths at a time; a path
// beyond that, or longer than PATH_MAX, is not removed by a signal.
void track_temp_file(const char* path);

// Takes |path| off the list, once it has been renamed or removed.
void untrack_temp_file(const char* path);

// Removes every listed file. Async-signal-safe: called from a signal
// handler.
void remove_temp_files();

#endif  // VEXLOR_TEMP_FILES_H_
