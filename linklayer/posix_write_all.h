// The one way POSIX code here writes a buffer whole to a file descriptor:
// a write cut short goes on with the rest, an interrupted one is retried.
#pragma once

#include <cstddef>

// True when every byte was written; false at the first error (errno tells)
// or when the descriptor takes nothing more.
bool WriteAll(int fd, const void* bytes, size_t count);
