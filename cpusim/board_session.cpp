// The board's sessions. Flow: a raw frame from the tool -> unstuffed and
// checked -> a request opens a session (or is the writer's resend of it),
// any other frame is the next step of the open one -> the step's answer goes
// out through board_answer.cpp, faults and all -> the session ends with its
// last block, with an answer the tool stops on, or with a refusal. Each
// session ends with one line on standard error.
#include "board_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board_answer.h"
#include "board_report.h"
#include "board_store.h"
#include "fault_plan.h"
#include "frame_codec.h"

namespace {
// Requests have one length each: flag, command, name field (and size text
// field), FCS, flag.
constexpr int WRITE_REQUEST_LENGTH = 19;
constexpr int READ_REQUEST_LENGTH = 26;
const char* const TEXT_FCS_NG = "FCS NG";

enum SessionKind { NO_SESSION, WRITE_SESSION, READ_SESSION };

struct Session {
    SessionKind kind;
    int number;
    int file;
    char name[BOARD_NAME_LENGTH + 1];  // as asked, for the report
    char sizeText[8];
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

BoardSettings Settings{-1};
Session Current{};
int SessionCount = 0;
int EndedCount = 0;

uint8_t Received[FRAME_BUFFER_SIZE];
// A write's file as it comes in, or the file a read serves.
uint8_t FileBytes[MAX_FILE_BYTES];

void StartSession(bool write, int n);
void OnWriteData(int n);
void OnReadAck();
void OnBadFrame(int n);
void FailSession(const char* text, const char* why);
}  // namespace

void InitBoard(const BoardSettings* settings) {
    Settings = *settings;
    Current = Session{};
    SessionCount = 0;
    EndedCount = 0;
}

void HandleToolFrame(const uint8_t* raw, int rawLength) {
    if (rawLength > FRAME_BUFFER_SIZE) {
        return;  // the gatherer never hands over more
    }
    std::memcpy(Received, raw, static_cast<size_t>(rawLength));
    int n = UnstuffFrame(Received, rawLength);
    // An escape right before the closing flag swallows it: not a frame.
    bool whole = n >= MIN_FRAME_LENGTH && Received[n - 1] == FLAG_BYTE;
    if (!whole || !CheckFcs(Received, n)) {
        OnBadFrame(n);
        return;
    }
    Note("RX %s", DescribeFrame(Received, n));
    uint16_t command = GetFrameCommand(Received);
    if (command == CMD_WRITE || command == CMD_READ) {
        StartSession(command == CMD_WRITE, n);
        return;
    }
    if (Current.kind == NO_SESSION) {
        SendBoardError(REFUSAL_BLOCK, "NO SESSION");
        return;
    }
    if (Current.silent) {
        return;
    }
    if (Current.kind == WRITE_SESSION && command == CMD_DATA) {
        OnWriteData(n);
    } else if (Current.kind == READ_SESSION && command == CMD_ACK) {
        OnReadAck();
    } else {
        char why[64];
        std::snprintf(why, sizeof why, "unexpected %s", DescribeFrame(Received, n));
        FailSession("COMMAND NG", why);
    }
}

int EndedSessions() {
    return EndedCount;
}

namespace {
const char* KindName() {
    return Current.kind == WRITE_SESSION ? "WRITE" : "READ";
}

void EndSession(const char* format, ...) __attribute__((format(printf, 1, 2)));

void EndSession(const char* format, ...) {
    char outcome[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(outcome, sizeof outcome, format, args);
    va_end(args);
    std::fprintf(stderr, "cpusim: session %d: %s \"%s\"", Current.number, KindName(),
                 Current.name);
    if (Current.kind == READ_SESSION) {
        std::fprintf(stderr, " size \"%s\"", Current.sizeText);
    }
    std::fprintf(stderr, ": %s", outcome);
    if (Current.resendsAsked > 0) {
        std::fprintf(stderr, "; asked for %d resends", Current.resendsAsked);
    }
    if (Current.faultsSeen != 0) {
        std::fprintf(stderr, "; faults injected: %s", FaultNames(Current.faultsSeen));
    }
    std::fputc('\n', stderr);
    Current.kind = NO_SESSION;
    ++EndedCount;
}

uint16_t FatalBlock() {
    if (Current.kind == NO_SESSION || !Current.requestAnswered || Current.expected == 0) {
        return REFUSAL_BLOCK;
    }
    return Current.expected;
}

// The board refuses to go on: an ERROR that ends the tool's run, and the
// session with it.
void FailSession(const char* text, const char* why) {
    uint16_t block = FatalBlock();
    SendBoardError(block, text);
    EndSession("refused with ERROR %u \"%s\": %s", block, text, why);
}

ServedFile Served() {
    return ServedFile{FileBytes, Current.length};
}

// The answer due, with the faults that hit it; the session keeps note of
// what they were and whether the board fell silent.
AnswerOutcome Answer(unsigned faults, uint16_t command, uint16_t block) {
    Current.faultsSeen |= faults;
    AnswerOutcome outcome = SendAnswer(faults, command, block, Served());
    if (outcome == ANSWER_SILENT) {
        Current.silent = true;
    }
    return outcome;
}

void AnswerWriteRequest() {
    switch (Answer(TakeFaults(0, true), CMD_ACK, 0)) {
        case ANSWER_TAKEN:
            Current.requestAnswered = true;
            Current.expected = 1;
            break;
        case ANSWER_RESEND:
            ++Current.resendsAsked;
            break;
        case ANSWER_TOOL_STOPS:
            EndSession("ended by the injected fault in answer to the request");
            break;
        case ANSWER_SILENT:
            break;
    }
}

void SendReadBlock(uint16_t block, bool toRequest) {
    int p = 0;
    ServedPayload(Served(), block, &p);
    switch (Answer(TakeFaults(block, toRequest), CMD_DATA, block)) {
        case ANSWER_TAKEN:
            Current.requestAnswered = true;
            Current.expected = block;
            Current.bytesSent += p;
            ++Current.blocks;
            if (p < BLOCK_SIZE) {
                EndSession("sent %ld bytes in %d DATA frames", Current.bytesSent,
                           Current.blocks);
            }
            break;
        case ANSWER_RESEND:  // a reading tool gives up on any ERROR
        case ANSWER_TOOL_STOPS:
            EndSession("ended by the injected fault at block %u after %ld bytes", block,
                       Current.bytesSent);
            break;
        case ANSWER_SILENT:
            break;
    }
}

bool SameWriteRequest(int n) {
    return n == WRITE_REQUEST_LENGTH &&
           std::memcmp(Received + 3, Current.name, BOARD_NAME_LENGTH) == 0 &&
           Received[3 + BOARD_NAME_LENGTH] == 0x00;
}

// Loads the file a read serves; false when the session was refused.
bool LoadServedFile() {
    long length = LoadBoardFile(Current.file, FileBytes, MAX_FILE_BYTES);
    if (length == LOAD_MISSING) {
        FailSession("FILE NOT FOUND", "no such file in the store");
        return false;
    }
    if (length == LOAD_TOO_LARGE) {
        FailSession("FILE TOO LARGE", "larger than the board holds");
        return false;
    }
    if (length < 0) {
        FailSession("READ NG", "the file could not be read");
        return false;
    }
    if (Settings.serveBytes >= 0) {
        // Serve a length other than the file's: cut, or filled with zeros.
        if (Settings.serveBytes > length) {
            std::memset(FileBytes + length, 0, static_cast<size_t>(Settings.serveBytes - length));
        }
        length = Settings.serveBytes;
    }
    Current.length = length;
    return true;
}

void StartSession(bool write, int n) {
    // The writer sends its request again when asked to: same session.
    if (write && Current.kind == WRITE_SESSION && !Current.requestAnswered &&
        !Current.silent && SameWriteRequest(n)) {
        AnswerWriteRequest();
        return;
    }
    if (Current.kind != NO_SESSION) {
        EndSession("abandoned at block %u: a new request arrived", Current.expected);
    }
    Current = Session{};
    Current.kind = write ? WRITE_SESSION : READ_SESSION;
    Current.number = ++SessionCount;
    Current.file = -1;
    ArmFaults(Current.number, write);
    CopyText(Current.name, Received + 3, n >= 16 ? BOARD_NAME_LENGTH : 0);
    if (n != (write ? WRITE_REQUEST_LENGTH : READ_REQUEST_LENGTH)) {
        FailSession("REQUEST NG", "request of the wrong length");
        return;
    }
    if (!write) {
        CopyText(Current.sizeText, Received + 16, 6);
    }
    Current.file = FindBoardFile(Received + 3);
    if (Current.file < 0) {
        FailSession("FILE NAME NG", "not a file of the board");
        return;
    }
    if (write) {
        AnswerWriteRequest();
    } else if (LoadServedFile()) {
        SendReadBlock(1, true);
    }
}

void OnWriteData(int n) {
    uint16_t block = GetBlockNumber(Received);
    int p = 0;
    const uint8_t* payload = GetDataPayload(Received, n, &p);
    if (!Current.requestAnswered || block != Current.expected) {
        char why[64];
        std::snprintf(why, sizeof why, "DATA block %u arrived", block);
        FailSession("BLOCK NO. NG", why);
        return;
    }
    if (p > BLOCK_SIZE) {
        FailSession("DATA LENGTH NG", "a block longer than 1024 bytes");
        return;
    }
    if (Current.length + p > MAX_FILE_BYTES) {
        FailSession("FILE TOO LARGE", "larger than the board holds");
        return;
    }
    unsigned faults = TakeFaults(block, false);
    // An answer other than the ACK means the block was not taken.
    bool refused = (faults & (FAULT_SILENCE | FAULT_ERROR0 | FAULT_NONUL | FAULT_ERROR)) != 0;
    bool last = p < BLOCK_SIZE;
    if (!refused) {
        std::memcpy(FileBytes + Current.length, payload, static_cast<size_t>(p));
        Current.length += p;
        ++Current.blocks;
        if (last && !StoreBoardFile(Current.file, FileBytes, Current.length)) {
            FailSession("WRITE NG", "the file could not be stored");
            return;
        }
    }
    switch (Answer(faults, CMD_ACK, block)) {
        case ANSWER_TAKEN:
            if (last) {
                EndSession("stored %ld bytes from %d DATA frames", Current.length,
                           Current.blocks);
            } else {
                ++Current.expected;
            }
            break;
        case ANSWER_RESEND:
            ++Current.resendsAsked;
            break;
        case ANSWER_TOOL_STOPS:
            if (last && !refused) {
                EndSession("stored %ld bytes from %d DATA frames, but the last ACK was faulty",
                           Current.length, Current.blocks);
            } else {
                EndSession("ended by the injected fault at block %u; file not stored", block);
            }
            break;
        case ANSWER_SILENT:
            break;
    }
}

void OnReadAck() {
    uint16_t block = GetBlockNumber(Received);
    if (block != Current.expected) {
        char why[64];
        std::snprintf(why, sizeof why, "ACK block %u arrived", block);
        FailSession("BLOCK NO. NG", why);
        return;
    }
    SendReadBlock(static_cast<uint16_t>(block + 1), false);
}

void OnBadFrame(int n) {
    Note("RX a frame of %d bytes that fails the FCS check", n);
    if (Current.kind != NO_SESSION && Current.silent) {
        return;
    }
    // Block number 0 asks the writer for the same frame again.
    SendBoardError(0, TEXT_FCS_NG);
    if (Current.kind == READ_SESSION) {
        EndSession("a frame from the tool failed the FCS check; answered ERROR 0");
    } else if (Current.kind == WRITE_SESSION) {
        ++Current.resendsAsked;
    }
}
}  // namespace

void CloseBoard() {
    if (Current.kind != NO_SESSION) {
        EndSession("still open at block %u when the board stopped%s", Current.expected,
                   Current.silent ? " (silent)" : "");
    }
}
