// stdio streams, whose failures come back as error numbers where they
// happen. A C library call that fails sets errno, which any later call may
// change or leave at 0: a caller that looks later reports the wrong reason,
// or takes part of a file for the whole. Each function here returns 0 or
// the failure's errno value, never 0 for a failure.
#ifndef VEXLOR_STREAMS_H_
#define VEXLOR_STREAMS_H_

#include <stddef.h>
#include <stdio.h>

#include <string_view>

// The errno value of the stream call that has just failed, EIO where the C
// library set none. For a call of its own (fgets, getc), right where it
// failed: if (ferror(stream)) err = stream_failure();
int stream_failure();

// Reads up to |size| bytes from |stream| into |buffer| and sets |*got| to
// their number: 0 only at the end of the stream.
int read_stream(FILE* stream, char* buffer, size_t size, size_t* got);

// Writes all of |text| to |stream|.
int write_stream(FILE* stream, std::string_view text);

// Writes out what |stream| holds in its buffer. Also returns a failure of
// an earlier write whose error the stream still has (ferror).
int flush_stream(FILE* stream);

#endif  // VEXLOR_STREAMS_H_
