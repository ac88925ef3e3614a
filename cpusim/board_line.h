// The line as the board's session, answer and intake code see it: send
// bytes, and the line's clock for a frame that came in. In cpusim the pseudo-terminal backend (line_io.cpp) serves
// it, paced and noisy on request; the tests link a scripted line instead,
// which records what the board sends.
#pragma once

#include <cstdint>

// The most bytes one SendOnLine call takes: a stuffed frame of the longest
// kind the board builds, with room to spare.
constexpr int LINE_SEND_CAPACITY = 4096;

// Writes bytes that are already in line form, logged as one transcript line
// under `direction` (what actually went out, noise included). inPieces sends
// them in pieces of a few bytes with short pauses. Returns false when a stop
// signal cut the write short or the line failed.
bool SendOnLine(const uint8_t* bytes, int n, const char* direction, bool inPieces);
// A frame gathered from bytes that arrived between *firstNs and *lastNs:
// moves both to when the line would have carried them, and returns once the
// last byte is due.
void AwaitFrameArrival(int64_t* firstNs, int64_t* lastNs, int rawLength);
