// How the board answers: its regular answer (an ACK, or a DATA block of the
// file it serves) with whatever faults hit it, and the ERROR frames of its
// own. Everything goes out through the board's send op.
#pragma once

#include <cstdint>

#include "fault_plan.h"

struct Board;

// The block number of an ERROR that refuses a request or a session. 0
// would ask the writer to send its frame again, which cannot help.
constexpr uint16_t REFUSAL_BLOCK = 0xFFFF;

// Texts of the board's own ERROR frames: short plain ASCII.
constexpr const char* TEXT_FCS_NG = "FCS NG";
constexpr const char* TEXT_BLOCK_NG = "BLOCK NO. NG";
constexpr const char* TEXT_COMMAND_NG = "COMMAND NG";
constexpr const char* TEXT_LENGTH_NG = "DATA LENGTH NG";
constexpr const char* TEXT_NAME_NG = "FILE NAME NG";
constexpr const char* TEXT_NOT_FOUND = "FILE NOT FOUND";
constexpr const char* TEXT_TOO_LARGE = "FILE TOO LARGE";
constexpr const char* TEXT_READ_NG = "READ NG";
constexpr const char* TEXT_WRITE_NG = "WRITE NG";
constexpr const char* TEXT_REQUEST_NG = "REQUEST NG";
constexpr const char* TEXT_NO_SESSION = "NO SESSION";

// Payload of DATA block `block` of the file the board serves; block 0,
// which only a fault sends, carries block 1's bytes.
const uint8_t* ServedPayload(const Board& board, uint16_t block, int* p);
// Sends the regular answer carrying `block`, CMD_ACK or CMD_DATA, with the
// faults in `faults` (a set of FaultKind) applied.
AnswerOutcome SendAnswer(Board* board, unsigned faults, uint16_t command, uint16_t block);
// An ERROR frame of the board's own, with its NUL.
void SendBoardError(Board* board, uint16_t block, const char* text);
