// Builders of the four frames the tools send and of the frames only a board
// sends (ERROR, and any other command for tests), and readers of received
// frames.
#include "frame_codec.h"

#include <cstring>

namespace {
// Write requests put the name field at byte 3, right after the flag and the two command bytes; the
// size text starts just past the name and its NUL.
constexpr int NAME_OFFSET = 3;
constexpr int SIZE_OFFSET = NAME_OFFSET + NAME_FIELD_LENGTH + 1;

// The command goes in big-endian after the opening flag; the return value is the offset of the
// first byte after the header.
int PutHeader(uint8_t* frame, uint16_t command) {
    frame[0] = FLAG_BYTE;
    frame[1] = static_cast<uint8_t>(command >> 8);
    frame[2] = static_cast<uint8_t>(command & 0xFF);
    return 3;
}

void PutBlockNumber(uint8_t* frame, uint16_t block) {
    frame[3] = static_cast<uint8_t>(block >> 8);
    frame[4] = static_cast<uint8_t>(block & 0xFF);
}

// Copies a fixed-width text field and its NUL terminator.
void PutText(uint8_t* frame, int offset, const char* text, int width) {
    std::memcpy(frame + offset, text, static_cast<size_t>(width));
    frame[offset + width] = 0x00;
}

// n counts every byte up to and including the closing flag; GetErrorText and SpoilFcs treat byte
// n-3 as where the FCS starts.
int Finish(uint8_t* frame, int n) {
    frame[n - 1] = FLAG_BYTE;
    AppendFcs(frame, n);
    return n;
}
}  // namespace

int BuildReadRequest(uint8_t* frame, const char* name, const char* sizeText) {
    PutHeader(frame, CMD_READ);
    PutText(frame, NAME_OFFSET, name, NAME_FIELD_LENGTH);
    PutText(frame, SIZE_OFFSET, sizeText, SIZE_FIELD_LENGTH);
    return Finish(frame, READ_REQUEST_LENGTH);
}

int BuildWriteRequest(uint8_t* frame, const char* name) {
    PutHeader(frame, CMD_WRITE);
    PutText(frame, NAME_OFFSET, name, NAME_FIELD_LENGTH);
    return Finish(frame, WRITE_REQUEST_LENGTH);
}

int BuildDataFrame(uint8_t* frame, uint16_t block, const uint8_t* payload, int p) {
    PutHeader(frame, CMD_DATA);
    PutBlockNumber(frame, block);
    if (p > 0) {
        std::memcpy(frame + 5, payload, static_cast<size_t>(p));
    }
    // GetDataPayload gets p back as n minus FRAME_OVERHEAD.
    return Finish(frame, FRAME_OVERHEAD + p);
}

int BuildAckFrame(uint8_t* frame, uint16_t block) {
    PutHeader(frame, CMD_ACK);
    PutBlockNumber(frame, block);
    return Finish(frame, FRAME_OVERHEAD);
}

int BuildErrorFrame(uint8_t* frame, uint16_t block, const char* text, bool withNul) {
    PutHeader(frame, CMD_ERROR);
    PutBlockNumber(frame, block);
    // Header, NUL, FCS and closing flag take 9 bytes of the buffer.
    size_t room = FRAME_BUFFER_SIZE - 9;
    size_t t = std::strlen(text);
    t = t < room ? t : room;
    std::memcpy(frame + 5, text, t);
    int n = 5 + static_cast<int>(t);
    if (withNul) {
        frame[n++] = 0x00;
    }
    // The 3 bytes are the FCS and the closing flag. For "AB" with a NUL: the NUL goes at 7, n is
    // 8, and Finish(11) puts the flag at 10.
    return Finish(frame, n + 3);
}

int BuildCommandFrame(uint8_t* frame, uint16_t command, uint16_t block) {
    PutHeader(frame, command);
    PutBlockNumber(frame, block);
    return Finish(frame, FRAME_OVERHEAD);
}

int BuildShortDataFrame(uint8_t* frame, uint16_t block) {
    PutHeader(frame, CMD_DATA);
    frame[3] = static_cast<uint8_t>(block & 0xFF);
    // This frame is one byte below MIN_FRAME_LENGTH and has a one-byte block number at index 3.
    return Finish(frame, MIN_FRAME_LENGTH - 1);
}

int BuildShortFrame(uint8_t* frame, uint16_t block) {
    PutHeader(frame, CMD_DATA);
    frame[3] = static_cast<uint8_t>(block & 0xFF);
    frame[4] = FLAG_BYTE;
    // The flag at index 4 closes the frame, with no FCS at all.
    return 5;
}

void SetBlockNumber(uint8_t* frame, int n, uint16_t block) {
    PutBlockNumber(frame, block);
    // The FCS is computed again so the new block number still checks; the frame is in its decoded
    // form here.
    AppendFcs(frame, n);
}

void SpoilFcs(uint8_t* frame, int n) {
    // Inverting the first FCS byte makes the check fail while the length stays the same.
    frame[n - 3] ^= 0xFF;
}

uint16_t GetFrameCommand(const uint8_t* frame) {
    return static_cast<uint16_t>(frame[1] << 8 | frame[2]);
}

uint16_t GetBlockNumber(const uint8_t* frame) {
    return static_cast<uint16_t>(frame[3] << 8 | frame[4]);
}

const uint8_t* GetDataPayload(const uint8_t* frame, int n, int* length) {
    *length = n >= FRAME_OVERHEAD ? n - FRAME_OVERHEAD : 0;
    return frame + 5;
}

const uint8_t* GetErrorText(const uint8_t* frame, int n, int* length) {
    // The text ends at its NUL, or at the FCS when the board sent none.
    int end = n - 3;
    int i = 5;
    while (i < end && frame[i] != 0x00) {
        ++i;
    }
    *length = i > 5 ? i - 5 : 0;
    return frame + 5;
}

bool HasRequestName(int n) {
    // The frame must reach past the name field and its NUL.
    return n >= NAME_OFFSET + NAME_FIELD_LENGTH + 1;
}

const uint8_t* GetRequestName(const uint8_t* frame) {
    return frame + NAME_OFFSET;
}

const uint8_t* GetRequestSize(const uint8_t* frame) {
    return frame + SIZE_OFFSET;
}
