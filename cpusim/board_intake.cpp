// From line bytes to frames for the session: byte -> gatherer -> junk
// logged, or frame awaited at the line's pace, logged and handled.
#include "board_intake.h"

#include "board_line.h"
#include "board_report.h"
#include "board_session.h"
#include "frame_gatherer.h"
#include "transcript.h"

namespace {
void LogJunk() {
    int length = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    const uint8_t* junk = GatheredJunk(&length, &firstNs, &lastNs);
    Note("RX %d bytes outside any frame", length);
    LogTranscript("RXJUNK", firstNs, lastNs, junk, length);
}

void TakeFrame() {
    int length = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    const uint8_t* raw = GatheredFrame(&length, &firstNs, &lastNs);
    AwaitFrameArrival(&firstNs, &lastNs, length);
    LogTranscript("RX", firstNs, lastNs, raw, length);
    HandleToolFrame(raw, length);
}
}  // namespace

void ResetIntake() {
    ResetGatherer();
}

void TakeLineByte(uint8_t byte, int64_t arrivalNs) {
    GatherEvent event = FeedGatherer(byte, arrivalNs);
    if (event == GATHER_JUNK) {
        LogJunk();
    } else if (event == GATHER_FRAME) {
        TakeFrame();
    }
}
