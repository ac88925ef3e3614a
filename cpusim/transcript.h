// The transcript of the line: one line per frame in either direction,
// flushed as it is written, so that tests and benchmarks can follow a run:
//   <DIR> first=<sec.usec> last=<sec.usec> raw=<n> <hex of the raw bytes>
// DIR is RX (tool to board) or TX (board to tool); RXJUNK and TXJUNK carry
// bytes that are not part of a frame. Times are the board's monotonic clock.
// The lines are made in transcript.cpp; the file behind them lives in
// transcript_<platform>.cpp.
#pragma once

#include <cstdint>

// The most raw bytes one line carries; longer runs are split over lines.
constexpr int TRANSCRIPT_MAX_BYTES = 8192;
constexpr int TRANSCRIPT_LINE_SIZE = 64 + 2 * 32 + 2 * TRANSCRIPT_MAX_BYTES + 2;

struct Transcript {
    intptr_t file;  // the platform's handle; -1 while none is open
    char line[TRANSCRIPT_LINE_SIZE];
};

// Opens (and empties) the file; reports a failure on standard error.
bool OpenTranscript(Transcript* transcript, const char* path);
void CloseTranscript(Transcript* transcript);
// Does nothing while no transcript is open.
void LogTranscript(Transcript* transcript, const char* direction, int64_t firstNs, int64_t lastNs, const uint8_t* raw,
                   int n);

// For the platform files: one line in transcript->line; returns its length.
int FormatTranscriptLine(Transcript* transcript, const char* direction, int64_t firstNs, int64_t lastNs,
                         const uint8_t* raw, int n);
// Writes a line whole to the open file.
void WriteTranscriptLine(Transcript* transcript, int length);
