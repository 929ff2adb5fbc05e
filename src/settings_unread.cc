// read_settings() for a build without inih: a settings file is refused in
// one line rather than passed over, so that no one takes its absence of
// effect for the settings at work.
#include <errno.h>
#include <stdio.h>

#include "errors.h"
#include "settings.h"
#include "text_file.h"

bool read_settings(const char* path, Settings* /*settings*/) {
  FILE* file = nullptr;
  int err = read_regular_file(path, &file);
  if (err == ENOENT) return true;
  if (err != 0) {
    report_error(path, err);
    return false;
  }
  fclose(file);
  report_failure(path,
                 "this build of vexlor reads no settings (built without inih)");
  return false;
}
