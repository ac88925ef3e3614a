// The board made from its setup, and line bytes from the tool taken in:
// byte -> gatherer -> junk logged, or frame awaited at the line's pace,
// logged and handed to the session.
#include "board.h"
#include "board_answer.h"

#include "board_report.h"

namespace {
// Logs a run of bytes that the gatherer found outside any frame, both as a note and as an RXJUNK
// transcript run spanning its first and last arrival.
void TakeJunk(Board* board) {
    const FrameGatherer& g = board->gatherer;
    Note(board, "RX %d bytes outside any frame", g.junkLength);
    board->ops.transcript(board->ops.context, "RXJUNK", g.junkFirstNs, g.junkLastNs, g.junk, g.junkLength);
}

void TakeFrame(Board* board) {
    const FrameGatherer& g = board->gatherer;
    int64_t firstNs = g.frameFirstNs;
    int64_t lastNs = g.frameLastNs;
    // The arrival times are moved to when the line would have carried the raw bytes, and the call
    // returns only once the last byte is due, so the transcript and the session see the line's
    // pace rather than the read times.
    board->ops.awaitArrival(board->ops.context, &firstNs, &lastNs, g.frameLength);
    board->ops.transcript(board->ops.context, "RX", firstNs, lastNs, g.frame, g.frameLength);
    // Because the transcript comes first, the RX run is logged ahead of any answer the session
    // sends for it.
    HandleToolFrame(board, g.frame, g.frameLength);
}
}  // namespace

const char* MakeBoard(Board* board, const BoardSetup& setup, const BoardOps& ops) {
    board->ops = ops;
    board->serveBytes = setup.serveBytes;
    board->verbose = setup.verbose;
    board->missingText = setup.missingText != nullptr ? setup.missingText : TEXT_NOT_FOUND;
    // On a store failure the function returns at once, before the fault plan, gatherer and
    // counters are set.
    const char* why = OpenBoardStore(&board->store, setup.storeDirectory);
    if (why != nullptr) {
        return why;
    }
    MakeFaultPlan(&board->faults, setup.faults, setup.faultCount);
    ResetGatherer(&board->gatherer);
    board->current = Session{};
    board->sessionCount = 0;
    board->endedCount = 0;
    return nullptr;
}

void TakeLineByte(Board* board, uint8_t byte, int64_t arrivalNs) {
    GatherEvent event = FeedGatherer(&board->gatherer, byte, arrivalNs);
    if (event == GATHER_JUNK) {
        TakeJunk(board);
    } else if (event == GATHER_FRAME) {
        TakeFrame(board);
    }
}

int EndedSessions(const Board& board) {
    return board.endedCount;
}

void CloseBoard(Board* board) {
    EndOpenSession(board);
}

bool SendLineBytes(Board* board, const uint8_t* bytes, int n, const char* direction, bool inPieces) {
    // Starts at the caller's bytes with zero length and times; whatever the send op fills in is
    // logged even when it returns false.
    LineWrite written{bytes, 0, 0, 0};
    bool ok = board->ops.send(board->ops.context, bytes, n, inPieces, &written);
    board->ops.transcript(board->ops.context, direction, written.firstNs, written.lastNs, written.bytes,
                          written.length);
    return ok;
}
