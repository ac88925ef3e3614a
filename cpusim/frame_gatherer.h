// Gathers the raw frames a tool sends out of the byte stream. Unlike the
// tools' receiver, the board resynchronises: bytes before an opening flag
// are junk, frames are split at every flag, a frame too short to be one
// (fewer than MIN_FRAME_LENGTH decoded bytes, e.g. two flags in a row) is
// junk whose closing flag opens the next frame, and a run of bytes that
// outgrows FRAME_BUFFER_SIZE without a closing flag is junk too.
#pragma once

#include <cstdint>

#include "frame_codec.h"

// Junk is reported once a frame buffer's worth has piled up; an overlong
// frame moves into it whole, plus the byte that overflowed it.
constexpr int JUNK_CAPACITY = 2 * FRAME_BUFFER_SIZE;

struct FrameGatherer {
    uint8_t frame[FRAME_BUFFER_SIZE];
    int frameLength;
    bool inFrame;
    int64_t frameFirstNs;
    int64_t frameLastNs;
    uint8_t junk[JUNK_CAPACITY];
    int junkLength;
    bool junkReported;
    int64_t junkFirstNs;
    int64_t junkLastNs;
};

enum GatherEvent {
    GATHER_MORE,   // nothing complete yet
    GATHER_FRAME,  // a whole raw frame is ready: GatheredFrame
    GATHER_JUNK,   // bytes outside any frame are ready: GatheredJunk
};

// Forgets any frame half gathered.
void ResetGatherer(FrameGatherer* g);
// Feeds one byte that arrived at arrivalNs. What an event makes ready stays
// valid until the next call.
GatherEvent FeedGatherer(FrameGatherer* g, uint8_t byte, int64_t arrivalNs);
// The raw frame, flags included, with the arrival of its first and last byte.
// Both are g->frame or g->junk with their lengths and times.
