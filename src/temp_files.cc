#include "temp_files.h"

#include <limits.h>
#include <signal.h>
#include <string.h>

#include "platform.h"

namespace {

// A fixed table, so that the signal handler reads no memory that the
// program might be reallocating. |used| is set only after |path| is
// complete and cleared before it changes.
struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot g_slots[4];

}  // namespace

void track_temp_file(const char* path) {
  size_t length = strlen(path);
  if (length >= PATH_MAX) return;
  for (Slot& slot : g_slots) {
    if (slot.used) continue;
    memcpy(slot.path, path, length + 1);
    slot.used = 1;
    return;
  }
}

void untrack_temp_file(const char* path) {
  for (Slot& slot : g_slots) {
    if (slot.used && strcmp(slot.path, path) == 0) slot.used = 0;
  }
}

void remove_temp_files() {
  for (const Slot& slot : g_slots) {
    if (slot.used) remove_file(slot.path);
  }
}
