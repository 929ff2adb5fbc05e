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
// untouched memory; paths share one pool instead, which is emptied once
// no slot is in use.
constexpr size_t kPoolSize = kTrackedTempFiles * 256 + size_t{8} * PATH_MAX;

Slot g_slots[kTrackedTempFiles];
char g_pool[kPoolSize];
size_t g_pool_used = 0;
size_t g_low = 0;   // slots below are free
size_t g_high = 0;  // slots from here on are free and unused

// Moves g_low past free slots; with none in use, everything is free anew.
void advance_low() {
  while (g_low < g_high && !g_slots[g_low].used) ++g_low;
  if (g_low == g_high) g_low = g_high = g_pool_used = 0;
}

}  // namespace

void track_temp_file(const char* path) {
  size_t size = strlen(path) + 1;
  if (size > PATH_MAX || g_high == kTrackedTempFiles ||
      size > kPoolSize - g_pool_used) {
    return;
  }
  char* copy = g_pool + g_pool_used;
  memcpy(copy, path, size);
  g_pool_used += size;
  Slot& slot = g_slots[g_high++];
  slot.path = copy;
  std::atomic_signal_fence(std::memory_order_release);
  slot.used = 1;
}

void untrack_temp_file(const char* path) {
  for (size_t i = g_low; i < g_high; ++i) {
    if (g_slots[i].used && strcmp(g_slots[i].path, path) == 0) {
      g_slots[i].used = 0;
      break;
    }
  }
  advance_low();
}

void remove_temp_files() {
  for (const Slot& slot : g_slots) {
    if (slot.used) {
      std::atomic_signal_fence(std::memory_order_acquire);
      remove_file(slot.path);
    }
  }
}
