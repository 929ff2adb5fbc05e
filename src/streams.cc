// stdio streams whose failures come back as error numbers where they happen.

#include "streams.h"

#include <errno.h>

// Falls back to EIO when the failing call left errno at 0, so a failure never comes back as 0.
int stream_failure() { return errno != 0 ? errno : EIO; }

int read_stream(FILE* stream, char* buffer, size_t size, size_t* got) {
  errno = 0;
  *got = fread(buffer, 1, size, stream);
  // A short count with bytes in it is success; a stream error leaves ferror set, which a later
  // read that gets 0 bytes reports.
  if (*got == 0 && ferror(stream)) return stream_failure();
  return 0;
}

int write_stream(FILE* stream, std::string_view text) {
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stream) == text.size()) return 0;
  return stream_failure();
}

int flush_stream(FILE* stream) {
  errno = 0;
  if (fflush(stream) == 0 && !ferror(stream)) return 0;
  return stream_failure();
}
