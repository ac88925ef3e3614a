// Frame codec: layout, FCS (CRC-16/X.25), octet stuffing, builders and readers.
// Pure computation on caller buffers of FRAME_BUFFER_SIZE bytes; no I/O, no state
// kept between calls (the scratch buffer means nothing between calls).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t FLAG_BYTE = 0x7E;
constexpr uint8_t ESCAPE_BYTE = 0x7D;
constexpr uint8_t ESCAPE_XOR = 0x20;
constexpr int BLOCK_SIZE = 1024;
constexpr int FRAME_OVERHEAD = 8;
constexpr int FRAME_BUFFER_SIZE = 2048;
constexpr int MIN_FRAME_LENGTH = 8;
// A request's fixed-width text fields, each followed by its NUL, and the
// one length each kind of request has.
constexpr int NAME_FIELD_LENGTH = 12;
constexpr int SIZE_FIELD_LENGTH = 6;
constexpr int WRITE_REQUEST_LENGTH = 19;
constexpr int READ_REQUEST_LENGTH = 26;

constexpr uint16_t CMD_READ = 0x0001;
constexpr uint16_t CMD_WRITE = 0x0002;
constexpr uint16_t CMD_DATA = 0x0003;
constexpr uint16_t CMD_ACK = 0x0004;
constexpr uint16_t CMD_ERROR = 0x0005;

extern const uint16_t FCS_TABLE[256];

// Feeds bytes into an FCS register (preset 0xFFFF by the caller).
uint16_t UpdateFcs(uint16_t fcs, const uint8_t* bytes, int count);

// Stores the FCS of bytes 1..n-4 at n-3 (low) and n-2 (high).
void AppendFcs(uint8_t* frame, int n);
// True when the FCS of a decoded frame of n bytes is right.
bool CheckFcs(const uint8_t* frame, int n);

// Stuffs the decoded frame in place and returns the stuffed length. Returns 0
// and leaves the buffer untouched when n <= 0 or when the stuffed form would
// not fit FRAME_BUFFER_SIZE bytes.
int StuffFrame(uint8_t* frame, int n);
// Reverses the stuffing of m raw bytes in place and returns the decoded length.
// Never reads past m: a 0x7D as the very last byte escapes nothing and is dropped.
int UnstuffFrame(uint8_t* frame, int m);

int BuildReadRequest(uint8_t* frame, const char* name, const char* sizeText);
int BuildWriteRequest(uint8_t* frame, const char* name);
int BuildDataFrame(uint8_t* frame, uint16_t block, const uint8_t* payload, int p);
int BuildAckFrame(uint8_t* frame, uint16_t block);
// The board's ERROR frame: block number, text and, unless withNul is false,
// the NUL that ends it. A text too long for the buffer is cut to fit.
int BuildErrorFrame(uint8_t* frame, uint16_t block, const char* text, bool withNul);
// An 8-byte frame shaped like an ACK but carrying any command, e.g. 0x0104:
// a sound frame that is none of the exchange's answers.
int BuildCommandFrame(uint8_t* frame, uint16_t command, uint16_t block);
// Frames only a faulty board sends. A DATA frame of 7 decoded bytes, one
// short of an empty block: flag, command, the low byte of the block number,
// a right FCS, flag.
int BuildShortDataFrame(uint8_t* frame, uint16_t block);
// The 5 bytes flag, DATA command, low byte of the block number, flag: no FCS.
int BuildShortFrame(uint8_t* frame, uint16_t block);
// Renumbers a built frame of n bytes and makes its FCS right again.
void SetBlockNumber(uint8_t* frame, int n, uint16_t block);
// Spoils the FCS of a built frame of n bytes.
void SpoilFcs(uint8_t* frame, int n);

uint16_t GetFrameCommand(const uint8_t* frame);
uint16_t GetBlockNumber(const uint8_t* frame);
// Payload of a decoded DATA frame of n >= 8 bytes; *length gets n - 8.
const uint8_t* GetDataPayload(const uint8_t* frame, int n, int* length);
// Text of a decoded ERROR frame of n bytes, from offset 5 up to its NUL, or up
// to the FCS when there is no NUL; *length gets the text's byte count.
const uint8_t* GetErrorText(const uint8_t* frame, int n, int* length);
// The name field of a request (NAME_FIELD_LENGTH bytes and a NUL), and the
// size field of a READ request (SIZE_FIELD_LENGTH bytes and a NUL); valid
// only for a frame of the request's length, or for the name one that
// HasRequestName.
bool HasRequestName(int n);
const uint8_t* GetRequestName(const uint8_t* frame);
const uint8_t* GetRequestSize(const uint8_t* frame);

// A decoded frame in words into out, e.g. "ACK block 3 (8 bytes)" or
// "ERROR block 0 \"FCS NG\" (16 bytes)"; returns out.
const char* DescribeFrame(const uint8_t* frame, int n, char* out, int capacity);
// Printable copy of a text field, up to its NUL or `width` bytes, '?' for
// any byte that is not printable ASCII; out holds width + 1 bytes.
void CopyFieldText(char* out, const uint8_t* field, int width);
