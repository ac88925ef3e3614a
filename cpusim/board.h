// The simulated board as one value: made once from its setup, it holds the
// gatherer, the session, the fault plan, the store, its scratch and its
// settings, and talks to the outside only through BoardOps. The cpusim
// process serves the ops from a serial line (board_port.h); tests serve them
// in-process and see everything the board sends, logs and reports.
//
// Flow: line bytes -> TakeLineByte -> frame gatherer -> session
// (board_session.cpp) -> answer (board_answer.cpp) -> ops.send.
#pragma once

#include <cstdint>

#include "board_session.h"
#include "board_store.h"
#include "fault_plan.h"
#include "frame_codec.h"
#include "frame_gatherer.h"

// The most bytes one send carries: a stuffed frame of the longest kind the
// board builds, with room to spare.
constexpr int LINE_SEND_CAPACITY = 4096;
// An answer sent in pieces goes out this many bytes at a time, this far
// apart, unless the command line says otherwise: enough to make a tool
// gather a frame over many reads. One byte at a time with pauses longer
// than a tool's wait makes it gather a frame from single bytes.
constexpr int PIECE_BYTES = 3;
constexpr int PIECE_PAUSE_MS = 2;
constexpr int MAX_PIECE_BYTES = 1024;
constexpr int MAX_PIECE_PAUSE_MS = 1000;

// What a send put on the line: the bytes as they went out (noise included)
// and when the first and the last left.
struct LineWrite {
    const uint8_t* bytes;
    int length;
    int64_t firstNs;
    int64_t lastNs;
};

// The board's one way to the outside. Every op gets `context` first.
struct BoardOps {
    void* context;
    // Puts bytes already in line form on the line, in pieces when asked
    // (PIECE_BYTES, PIECE_PAUSE_MS, or as the line was made); fills *written. False when a stop or a
    // failure cut it short.
    bool (*send)(void* context, const uint8_t* bytes, int n, bool inPieces, LineWrite* written);
    // A frame gathered from bytes that arrived between *firstNs and *lastNs:
    // moves both to when the line would have carried them, and returns once
    // the last byte is due.
    void (*awaitArrival)(void* context, int64_t* firstNs, int64_t* lastNs, int rawLength);
    // One run of line bytes for the transcript (transcript.h).
    void (*transcript)(void* context, const char* direction, int64_t firstNs, int64_t lastNs, const uint8_t* raw,
                       int n);
    // A session has ended (FormatSessionLine puts it in words), or, with
    // `ended` null, a line of the board's report: a verbose note, or a
    // failure of the store.
    void (*report)(void* context, const SessionResult* ended, const char* line);
};

struct BoardSetup {
    const char* storeDirectory;
    long serveBytes;  // -1: serve files at their own length
    bool verbose;     // a report line per frame
    const char* missingText;  // the ERROR text for a read of a file it lacks; nullptr: its own
    const FaultEntry* faults;
    int faultCount;
};

struct Board {
    BoardOps ops;
    long serveBytes;
    bool verbose;
    const char* missingText;
    BoardStore store;
    FaultPlan faults;
    FrameGatherer gatherer;
    Session current;
    int sessionCount;
    int endedCount;
    // Scratch: the frame being handled, the answer being built, line bytes
    // on their way out, words for the report.
    uint8_t received[FRAME_BUFFER_SIZE];
    uint8_t answer[FRAME_BUFFER_SIZE];
    uint8_t lineBytes[LINE_SEND_CAPACITY];
    char words[320];
    // A write's file as it comes in, or the file a read serves.
    uint8_t fileBytes[MAX_FILE_BYTES];
};

// Makes the board afresh: no session open, none counted, no frame half
// gathered. Returns null, or why the store cannot be used.
const char* MakeBoard(Board* board, const BoardSetup& setup, const BoardOps& ops);
// One byte from the tool as it came off the line.
void TakeLineByte(Board* board, uint8_t byte, int64_t arrivalNs);
int EndedSessions(const Board& board);
// Reports a session still open when the board stops.
void CloseBoard(Board* board);

// For the board's own parts: bytes already in line form sent through the
// send op and logged as one transcript run under `direction` (what actually
// went out, noise included). False when a stop or a failure cut it short.
bool SendLineBytes(Board* board, const uint8_t* bytes, int n, const char* direction, bool inPieces);
