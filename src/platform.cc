// The calls of platform.h that are built on its other calls alone, and so
// are the same on every system.
#include "platform.h"

int copy_file_data(int in, int out) {
  bool done;
  if (int err = copy_in_kernel(in, out, &done); err != 0 || done) return err;
  static char buffer[1 << 16];
  for (;;) {
    size_t got = 0;
    if (int err = read_file(in, buffer, sizeof buffer, &got); err != 0) {
      return err;
    }
    if (got == 0) return 0;
    if (int err = write_all(out, std::string_view(buffer, got)); err != 0) {
      return err;
    }
  }
}
