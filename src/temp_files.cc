#include "temp_files.h"

#include <limits.h>
#include <signal.h>
#include <string.h>

#include <atomic>

#include "platform.h"

namespace {

// Fixed tables, so that the signal handler reads no memory that the
// program might be reallocating. A slot's |used| is set only after its
// path is complete in the pool and cleared before the pool's room is used
// again.
struct Slot {
  volatile sig_atomic_t used;
  const char* path;
};

// Room for every slot's path at its longest would be megabytes of mostly
// untouched memory; paths share one pool instead.
constexpr size_t kPoolSize = kTrackedTempFiles * 256 + size_t{8} * PATH_MAX;

// The slots and the pool are rings, given out in turn: paths mostly come
// off the list in the order they went on (files put in place one after
// another while later ones are written), so the room of the oldest is
// used again while younger ones are still listed.
Slot g_slots[kTrackedTempFiles];
char g_pool[kPoolSize];
size_t g_first = 0;       // the oldest slot that may be in use
size_t g_count = 0;       // slots given out, from g_first on
size_t g_pool_start = 0;  // where the path of slot g_first begins
size_t g_pool_end = 0;    // where the next path goes

// Room for |size| bytes at g_pool_end, or else at the start of the pool,
// or nullptr. The pool in use runs from g_pool_start to g_pool_end, maybe
// round its end; never all of it, so that full and empty differ.
char* pool_room(size_t size) {
  if (g_pool_end >= g_pool_start) {
    if (kPoolSize - g_pool_end >= size) return g_pool + g_pool_end;
    return g_pool_start > size ? g_pool : nullptr;
  }
  return g_pool_start - g_pool_end > size ? g_pool + g_pool_end : nullptr;
}

// Moves g_first past free slots; with none in use, the pool is empty.
void advance_first() {
  while (g_count > 0 && !g_slots[g_first].used) {
    g_first = (g_first + 1) % kTrackedTempFiles;
    --g_count;
  }
  if (g_count == 0) {
    g_pool_start = g_pool_end = 0;
  } else {
    g_pool_start = static_cast<size_t>(g_slots[g_first].path - g_pool);
  }
}

}  // namespace

void track_temp_file(const char* path) {
  size_t size = strlen(path) + 1;
  if (size > PATH_MAX || g_count == kTrackedTempFiles) return;
  char* copy = pool_room(size);
  if (copy == nullptr) return;
  memcpy(copy, path, size);
  g_pool_end = static_cast<size_t>(copy - g_pool) + size;
  Slot& slot = g_slots[(g_first + g_count++) % kTrackedTempFiles];
  slot.path = copy;
  std::atomic_signal_fence(std::memory_order_release);
  slot.used = 1;
}

void untrack_temp_file(const char* path) {
  for (size_t i = 0; i < g_count; ++i) {
    Slot& slot = g_slots[(g_first + i) % kTrackedTempFiles];
    if (slot.used && strcmp(slot.path, path) == 0) {
      slot.used = 0;
      break;
    }
  }
  advance_first();
}

void remove_temp_files() {
  for (const Slot& slot : g_slots) {
    if (slot.used) {
      std::atomic_signal_fence(std::memory_order_acquire);
      remove_file(slot.path);
    }
  }
}
