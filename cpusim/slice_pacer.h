// The paced writes of several boards in one process, made by one thread on a
// shared millisecond grid: a hundred boards then cost the machine one wake a
// millisecond instead of a hundred, and what each tool sees is unchanged.
#pragma once

#include <cstdint>

#include "board_port.h"
#include "sim_clock.h"

// When a paced slice is written, the last byte of it having left the wire at
// lineNs: a slice inside a frame at the next whole millisecond of the clock,
// so that every board's slices of that millisecond go out on one wake; the
// frame's last slice at its exact time, so that a frame ends when the line
// says. Never before the bytes' time.
inline int64_t SliceWakeNs(int64_t lineNs, bool lastOfFrame) {
    return lastOfFrame ? lineNs : (lineNs + NS_PER_MS - 1) / NS_PER_MS * NS_PER_MS;
}

// Puts what fits of n bytes on a board's line without waiting: the count put
// (0 while the line is full), -1 when the line failed.
using WriteNowFn = int (*)(void* port, const uint8_t* bytes, int n);

// A frame on its way out of one board.
struct PacedFrame {
    WriteNowFn writeNow;
    void* port;
    const uint8_t* bytes;
    int count;
    int64_t lineFreeNs;  // when the line can carry the first byte
    int64_t byteNs;
    int sliceBytes;
};

// The most boards one pacer serves at a time: every board a process can have.
constexpr int MAX_PACED_BOARDS = MAX_BOARD_PORTS;

// Starts the pacer's thread; stopped() is asked at each of its wakes, and a
// true answer fails every frame under way.
void StartSlicePacer(bool (*stopped)());
// Fails what is under way and ends the thread.
void StopSlicePacer();
bool SlicePacerRunning();
// How many times the pacer's thread has woken to write, for tests.
long SlicePacerWakes();
// Hands a frame to the pacer and waits until its last byte is out. Returns
// false when the line failed, the pacer stopped or all its places were
// taken; *sent says how many bytes went out, *lineEndNs when the last would
// have left the wire.
bool PaceFrame(const PacedFrame& frame, int* sent, int64_t* lineEndNs);
