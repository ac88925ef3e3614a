// The board's own stuffing, which may escape more than it must. The board is
// not bound by the tools' 2048-byte buffers: it stuffs any frame it builds,
// so a file full of flag bytes still goes out whole and tests the tool's
// receiver rather than the board.
#pragma once

#include <cstdint>

// Stuffs a decoded frame of n bytes into out (capacity at least 2 n) and
// returns the stuffed length. Besides the usual escapes, the bytes at
// positions 1 to alsoEscape are escaped although they need not be: this is
// still a valid stuffing, and it makes a very short frame long enough on the
// line for a receiver that waits for 8 raw bytes.
int StuffForLine(const uint8_t* frame, int n, uint8_t* out, int capacity, int alsoEscape);
