// The line as the cpusim process serves the board's ops: bytes paced at a
// line rate (10 bit times per byte) when asked, with noise when asked, held
// back as a USB serial adapter holds them when asked, over the board's port
// (board_port.h).
#pragma once

#include <cstdint>

#include "adapter_hold.h"
#include "board.h"

struct PacedLine {
    int64_t byteNs;  // 0: unpaced
    // Paced bytes go out in slices of about a millisecond of line time.
    int sliceBytes;
    // An answer in pieces goes out this many bytes a piece, this far apart.
    int pieceBytes;
    int64_t piecePauseNs;
    // When the line has carried everything written so far, each way.
    int64_t sendFreeAtNs;
    int64_t receiveFreeAtNs;
    AdapterHold adapter;    // between the wire and the tool, board to tool
    int64_t adapterHeldNs;  // how long the answers' last bytes waited in it, in all
    uint8_t noisySend[2 * LINE_SEND_CAPACITY];
    uint8_t cleanReceive[LINE_SEND_CAPACITY];
};

// baud 0 means no pacing; sliceBytes 0, a millisecond of line time a write;
// adapterLatencyMs 0, no adapter.
void MakePacedLine(PacedLine* line, long baud, long sliceBytes, long pieceBytes, long piecePauseMs,
                   long adapterLatencyMs);
// The send op: writes at the line's pace, in pieces when asked, noise added.
bool SendPaced(PacedLine* line, const uint8_t* bytes, int n, bool inPieces, LineWrite* written);
// The arrival-clock op.
void AwaitFrameArrival(PacedLine* line, int64_t* firstNs, int64_t* lastNs, int rawLength);
// Waits for bytes from the tool and returns how many were read (noise
// included) with the time they arrived; 0 once a stop signal arrived, -1
// when the line failed.
int ReceiveFromLine(PacedLine* line, uint8_t* buffer, int capacity, int64_t* arrivalNs);
// Waits, up to a bound (or a stop signal), until the tool has been given
// every byte sent so far and the line has stayed quiet for a moment: a board
// that ends by itself lets its last answer reach the tool before it hangs up.
void WaitForToolToRead();
