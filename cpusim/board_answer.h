// How the board answers: its regular answer (an ACK, or a DATA block of the
// file it serves) with whatever faults hit it, and the ERROR frames of its own.
// Everything goes out through the board's line (board_line.h).
#pragma once

#include <cstdint>

// The block number of an ERROR that refuses a request or a session. 0
// would ask the writer to send its frame again, which cannot help.
constexpr uint16_t REFUSAL_BLOCK = 0xFFFF;

enum AnswerOutcome {
    ANSWER_TAKEN,       // the regular answer went out; the exchange goes on
    ANSWER_RESEND,      // an ERROR with block number 0 went out instead
    ANSWER_TOOL_STOPS,  // what went out ends the tool's run
    ANSWER_SILENT,      // nothing went out, nor will until the session ends
};

// The file a read serves, for DATA answers.
struct ServedFile {
    const uint8_t* bytes;
    long length;
};

// Payload of DATA block `block` of the file; block 0, which only a fault
// sends, carries block 1's bytes.
const uint8_t* ServedPayload(const ServedFile& file, uint16_t block, int* p);
// Sends the regular answer carrying `block`, CMD_ACK or CMD_DATA, with the
// faults in `faults` (a set of FaultKind) applied.
AnswerOutcome SendAnswer(unsigned faults, uint16_t command, uint16_t block, const ServedFile& file);
// An ERROR frame of the board's own, with its NUL.
void SendBoardError(uint16_t block, const char* text);
