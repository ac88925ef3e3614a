// The board's side of the two exchanges. A session is one tool run: it
// starts with a WRITE or READ request and ends with its last block, with an
// answer that ends the tool's run (an ERROR the tool gives up on, or an
// injected fault it must reject), or when the next request arrives. Each
// session ends with a SessionResult handed to the board's report op.
#pragma once

#include <cstdint>

#include "frame_codec.h"

struct Board;

enum SessionKind { NO_SESSION, WRITE_SESSION, READ_SESSION };

struct Session {
    SessionKind kind;
    int number;
    int file;
    char name[NAME_FIELD_LENGTH + 1];  // as asked, for the report
    char sizeText[SIZE_FIELD_LENGTH + 1];
    bool requestAnswered;
    // Write: the DATA block awaited. Read: the block whose ACK is awaited.
    uint16_t expected;
    // Write: bytes kept so far. Read: bytes to serve.
    long length;
    long bytesSent;
    int blocks;
    int resendsAsked;
    unsigned faultsSeen;
    bool silent;
};

// How a session ended, as a value.
struct SessionResult {
    int number;
    SessionKind kind;
    char name[NAME_FIELD_LENGTH + 1];
    char sizeText[SIZE_FIELD_LENGTH + 1];  // READ only
    char outcome[200];                     // e.g. "stored 69504 bytes from 68 DATA frames"
    int resendsAsked;
    unsigned faults;  // the faults injected, a set of FaultKind
};

// Handles one raw frame gathered from the line, flags included.
void HandleToolFrame(Board* board, const uint8_t* raw, int rawLength);
// Ends a session still open when the board stops.
void EndOpenSession(Board* board);
// The session's line of the board's report, e.g.
//   session 1: WRITE "1&000000.DAT": stored 69504 bytes from 68 DATA frames
const char* FormatSessionLine(const SessionResult& result, char* out, int capacity);
