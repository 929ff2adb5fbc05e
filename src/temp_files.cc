// The program's own temporary files, removed by a signal that ends it.

#include "temp_files.h"

#include <limits.h>
#include <string.h>

#include <atomic>

#include "platform.h"

namespace {

// A slot's state. Only the program's own thread lists and unlists paths;
// the cleanup runs in a signal handler on that thread (POSIX) or on a
// thread of its own while that thread goes on (Windows). Each change of
// state is one atomic step, so that the cleanup never reads a path that
// is being written, nor one whose room is being given out again.
enum SlotState : int {
  kFree,              // no path; its room may be given out again
  kListed,            // its path is complete and names a file to remove
  kCleaning,          // the cleanup is removing the file; listed again after
  kCleaningUnlisted,  // the same, and the program has unlisted it since:
                      // the cleanup frees the slot when it is done
};

// Fixed tables, so that the cleanup reads no memory that the program might
// be reallocating.
struct Slot {
  std::atomic<int> state{kFree};
  const char* path = nullptr;  // written before kListed is stored
};
static_assert(std::atomic<int>::is_always_lock_free,
              "the cleanup may take no lock");

// Room for every slot's path at its longest would be megabytes of mostly
// untouched memory; paths share one pool instead.
constexpr size_t kPoolSize = kTrackedTempFiles * 256 + size_t{8} * PATH_MAX;

// The slots and the pool are rings, given out in turn: paths mostly come
// off the list in the order they went on (files put in place one after
// another while later ones are written), so the room of the oldest is
// used again while younger ones are still listed. Only the program's own
// thread touches the indexes.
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

// Moves g_first past free slots; with none in use, the pool is empty. A
// slot the cleanup is working on is not free, so its path keeps its room.
void advance_first() {
  while (g_count > 0 &&
         g_slots[g_first].state.load(std::memory_order_acquire) == kFree) {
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
  // The path and its pointer are complete for a cleanup that sees kListed.
  slot.state.store(kListed, std::memory_order_release);
}

void untrack_temp_file(const char* path) {
  for (size_t i = 0; i < g_count; ++i) {
    Slot& slot = g_slots[(g_first + i) % kTrackedTempFiles];
    int state = slot.state.load(std::memory_order_acquire);
    if ((state != kListed && state != kCleaning) ||
        strcmp(slot.path, path) != 0) {
      continue;
    }
    // The cleanup may take the slot, or give it back, meanwhile.
    while (!slot.state.compare_exchange_weak(
        state, state == kListed ? kFree : kCleaningUnlisted,
        std::memory_order_acq_rel)) {
    }
    break;
  }
  advance_first();
}

void remove_temp_files() {
  for (Slot& slot : g_slots) {
    int state = kListed;
    if (!slot.state.compare_exchange_strong(state, kCleaning,
                                            std::memory_order_acquire)) {
      continue;
    }
    remove_file(slot.path);
    state = kCleaning;
    if (!slot.state.compare_exchange_strong(state, kListed,
                                            std::memory_order_release)) {
      slot.state.store(kFree, std::memory_order_release);  // unlisted since
    }
  }
}
