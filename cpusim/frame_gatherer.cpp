// Raw bytes in, whole raw frames or junk out: one byte at a time, split at
// every flag.
#include "frame_gatherer.h"

#include <cstring>

namespace {
void AddJunk(FrameGatherer* g, const uint8_t* bytes, int n, int64_t firstNs, int64_t lastNs) {
    if (g->junkLength == 0) {
        g->junkFirstNs = firstNs;
    }
    std::memcpy(g->junk + g->junkLength, bytes, static_cast<size_t>(n));
    g->junkLength += n;
    g->junkLastNs = lastNs;
}

void OpenFrame(FrameGatherer* g, int64_t arrivalNs) {
    g->frame[0] = FLAG_BYTE;
    g->frameLength = 1;
    g->inFrame = true;
    g->frameFirstNs = arrivalNs;
}

// Length the raw bytes will have once unstuffed, flags included.
int DecodedLength(const uint8_t* raw, int n) {
    int decoded = 0;
    for (int i = 0; i < n; ++i) {
        if (raw[i] == ESCAPE_BYTE && i + 1 < n) {
            ++i;
        }
        ++decoded;
    }
    return decoded;
}

GatherEvent JunkReady(FrameGatherer* g) {
    g->junkReported = true;
    return GATHER_JUNK;
}
}  // namespace

void ResetGatherer(FrameGatherer* g) {
    g->frameLength = 0;
    g->inFrame = false;
    g->junkLength = 0;
    g->junkReported = false;
}

GatherEvent FeedGatherer(FrameGatherer* g, uint8_t byte, int64_t arrivalNs) {
    if (g->junkReported) {
        g->junkLength = 0;
        g->junkReported = false;
    }
    if (!g->inFrame) {
        if (byte == FLAG_BYTE) {
            OpenFrame(g, arrivalNs);
            return g->junkLength > 0 ? JunkReady(g) : GATHER_MORE;
        }
        AddJunk(g, &byte, 1, arrivalNs, arrivalNs);
        return g->junkLength >= FRAME_BUFFER_SIZE ? JunkReady(g) : GATHER_MORE;
    }
    if (byte == FLAG_BYTE) {
        if (g->frameLength == FRAME_BUFFER_SIZE || DecodedLength(g->frame, g->frameLength) + 1 < MIN_FRAME_LENGTH) {
            // Too short to be a frame, or with its closing flag too long for
            // the buffer: junk, and this flag may open the next frame.
            AddJunk(g, g->frame, g->frameLength, g->frameFirstNs, arrivalNs);
            OpenFrame(g, arrivalNs);
            return JunkReady(g);
        }
        g->frame[g->frameLength++] = byte;
        g->frameLastNs = arrivalNs;
        g->inFrame = false;
        return GATHER_FRAME;
    }
    if (g->frameLength == FRAME_BUFFER_SIZE) {
        // No closing flag within the buffer: give up on this frame.
        AddJunk(g, g->frame, g->frameLength, g->frameFirstNs, arrivalNs);
        AddJunk(g, &byte, 1, arrivalNs, arrivalNs);
        g->inFrame = false;
        return JunkReady(g);
    }
    g->frame[g->frameLength++] = byte;
    return GATHER_MORE;
}
