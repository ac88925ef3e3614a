// The board's sessions. Flow: a raw frame from the tool -> unstuffed and
// checked -> a request opens a session (or is the writer's resend of it),
// any other frame is the next step of the open one -> the step's answer goes
// out through board_answer.cpp, faults and all -> the session ends with its
// last block, with an answer the tool stops on, or with a refusal. Each
// session ends with a SessionResult handed to the report op.
#include "board_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board.h"
#include "board_answer.h"
#include "board_report.h"

namespace {
const char* KindName(SessionKind kind) {
    return kind == WRITE_SESSION ? "WRITE" : "READ";
}

void EndSession(Board* board, const char* format, ...) __attribute__((format(printf, 2, 3)));

void EndSession(Board* board, const char* format, ...) {
    Session& s = board->current;
    SessionResult result{};
    result.number = s.number;
    result.kind = s.kind;
    std::memcpy(result.name, s.name, sizeof result.name);
    std::memcpy(result.sizeText, s.sizeText, sizeof result.sizeText);
    result.resendsAsked = s.resendsAsked;
    result.faults = s.faultsSeen;
    va_list args;
    va_start(args, format);
    std::vsnprintf(result.outcome, sizeof result.outcome, format, args);
    va_end(args);
    s.kind = NO_SESSION;
    ++board->endedCount;
    board->ops.report(board->ops.context, &result, nullptr);
}

uint16_t FatalBlock(const Session& s) {
    if (s.kind == NO_SESSION || !s.requestAnswered || s.expected == 0) {
        return REFUSAL_BLOCK;
    }
    return s.expected;
}

// The board refuses to go on: an ERROR that ends the tool's run, and the
// session with it.
void FailSession(Board* board, const char* text, const char* why) {
    uint16_t block = FatalBlock(board->current);
    SendBoardError(board, block, text);
    EndSession(board, "refused with ERROR %u \"%s\": %s", block, text, why);
}

// The answer due, with the faults that hit it. Whatever it leads to besides
// going on is settled here: a resend asked of a writer is counted (a reader
// gives up on any ERROR), silence is noted, and an answer the tool stops on
// ends the session with `stopped`. True when the regular answer was taken.
bool Answer(Board* board, unsigned faults, uint16_t command, uint16_t block, const char* stopped) {
    Session& s = board->current;
    s.faultsSeen |= faults;
    AnswerOutcome outcome = SendAnswer(board, faults, command, block);
    if (outcome == ANSWER_RESEND && s.kind == WRITE_SESSION) {
        ++s.resendsAsked;
    } else if (outcome == ANSWER_RESEND || outcome == ANSWER_TOOL_STOPS) {
        EndSession(board, "%s", stopped);
    } else if (outcome == ANSWER_SILENT) {
        s.silent = true;
    }
    return outcome == ANSWER_TAKEN;
}

void AnswerWriteRequest(Board* board) {
    unsigned faults = TakeFaults(&board->faults, 0, true);
    if (Answer(board, faults, CMD_ACK, 0, "ended by the injected fault in answer to the request")) {
        board->current.requestAnswered = true;
        board->current.expected = 1;
    }
}

void SendReadBlock(Board* board, uint16_t block, bool toRequest) {
    Session& s = board->current;
    int p = 0;
    ServedPayload(*board, block, &p);
    char stopped[120];
    std::snprintf(stopped, sizeof stopped, "ended by the injected fault at block %u after %ld bytes", block,
                  s.bytesSent);
    if (!Answer(board, TakeFaults(&board->faults, block, toRequest), CMD_DATA, block, stopped)) {
        return;
    }
    s.requestAnswered = true;
    s.expected = block;
    s.bytesSent += p;
    ++s.blocks;
    if (p < BLOCK_SIZE) {
        EndSession(board, "sent %ld bytes in %d DATA frames", s.bytesSent, s.blocks);
    }
}

bool SameWriteRequest(const Board& board, int n) {
    const uint8_t* name = GetRequestName(board.received);
    return n == WRITE_REQUEST_LENGTH && std::memcmp(name, board.current.name, NAME_FIELD_LENGTH) == 0 &&
           name[NAME_FIELD_LENGTH] == 0x00;
}

// Loads the file a read serves; false when the session was refused.
bool LoadServedFile(Board* board) {
    long length = LoadBoardFile(&board->store, board->current.file, board->fileBytes, MAX_FILE_BYTES);
    if (length == LOAD_MISSING) {
        FailSession(board, board->missingText, "no such file in the store");
        return false;
    }
    if (length == LOAD_TOO_LARGE) {
        FailSession(board, TEXT_TOO_LARGE, "larger than the board holds");
        return false;
    }
    if (length < 0) {
        FailSession(board, TEXT_READ_NG, "the file could not be read");
        return false;
    }
    long serve = board->serveBytes;
    if (serve >= 0) {
        // Serve a length other than the file's: cut, or filled with zeros.
        if (serve > length) {
            std::memset(board->fileBytes + length, 0, static_cast<size_t>(serve - length));
        }
        length = serve;
    }
    board->current.length = length;
    return true;
}

void StartSession(Board* board, bool write, int n) {
    Session& s = board->current;
    // The writer sends its request again when asked to: same session.
    if (write && s.kind == WRITE_SESSION && !s.requestAnswered && !s.silent && SameWriteRequest(*board, n)) {
        AnswerWriteRequest(board);
        return;
    }
    if (s.kind != NO_SESSION) {
        EndSession(board, "abandoned at block %u: a new request arrived", s.expected);
    }
    s = Session{};
    s.kind = write ? WRITE_SESSION : READ_SESSION;
    s.number = ++board->sessionCount;
    s.file = -1;
    ArmFaults(&board->faults, s.number, write);
    CopyFieldText(s.name, GetRequestName(board->received), HasRequestName(n) ? NAME_FIELD_LENGTH : 0);
    if (n != (write ? WRITE_REQUEST_LENGTH : READ_REQUEST_LENGTH)) {
        FailSession(board, TEXT_REQUEST_NG, "request of the wrong length");
        return;
    }
    if (!write) {
        CopyFieldText(s.sizeText, GetRequestSize(board->received), SIZE_FIELD_LENGTH);
    }
    s.file = FindBoardFile(GetRequestName(board->received));
    if (s.file < 0) {
        FailSession(board, TEXT_NAME_NG, "not a file of the board");
        return;
    }
    if (write) {
        AnswerWriteRequest(board);
    } else if (LoadServedFile(board)) {
        SendReadBlock(board, 1, true);
    }
}

void OnWriteData(Board* board, int n) {
    Session& s = board->current;
    uint16_t block = GetBlockNumber(board->received);
    int p = 0;
    const uint8_t* payload = GetDataPayload(board->received, n, &p);
    char text[120];
    if (!s.requestAnswered || block != s.expected) {
        std::snprintf(text, sizeof text, "DATA block %u arrived", block);
        FailSession(board, TEXT_BLOCK_NG, text);
        return;
    }
    if (p > BLOCK_SIZE) {
        FailSession(board, TEXT_LENGTH_NG, "a block longer than 1024 bytes");
        return;
    }
    if (s.length + p > MAX_FILE_BYTES) {
        FailSession(board, TEXT_TOO_LARGE, "larger than the board holds");
        return;
    }
    unsigned faults = TakeFaults(&board->faults, block, false);
    bool taken = FaultsTakeBlock(faults);
    bool last = p < BLOCK_SIZE;
    if (taken) {
        std::memcpy(board->fileBytes + s.length, payload, static_cast<size_t>(p));
        s.length += p;
        ++s.blocks;
        char why[STORE_PATH_SIZE + 128];
        if (last && !StoreBoardFile(&board->store, s.file, board->fileBytes, s.length, why, sizeof why)) {
            Warn(board, "%s", why);
            FailSession(board, TEXT_WRITE_NG, "the file could not be stored");
            return;
        }
    }
    if (last && taken) {
        std::snprintf(text, sizeof text, "stored %ld bytes from %d DATA frames, but the last ACK was faulty", s.length,
                      s.blocks);
    } else {
        std::snprintf(text, sizeof text, "ended by the injected fault at block %u; file not stored", block);
    }
    if (!Answer(board, faults, CMD_ACK, block, text)) {
        return;
    }
    if (last) {
        EndSession(board, "stored %ld bytes from %d DATA frames", s.length, s.blocks);
    } else {
        ++s.expected;
    }
}

void OnReadAck(Board* board) {
    uint16_t block = GetBlockNumber(board->received);
    if (block != board->current.expected) {
        char why[64];
        std::snprintf(why, sizeof why, "ACK block %u arrived", block);
        FailSession(board, TEXT_BLOCK_NG, why);
        return;
    }
    SendReadBlock(board, static_cast<uint16_t>(block + 1), false);
}

void OnBadFrame(Board* board, int n) {
    Session& s = board->current;
    Note(board, "RX a frame of %d bytes that fails the FCS check", n);
    if (s.kind != NO_SESSION && s.silent) {
        return;
    }
    // Block number 0 asks the writer for the same frame again.
    SendBoardError(board, 0, TEXT_FCS_NG);
    if (s.kind == READ_SESSION) {
        EndSession(board, "a frame from the tool failed the FCS check; answered ERROR 0");
    } else if (s.kind == WRITE_SESSION) {
        ++s.resendsAsked;
    }
}
}  // namespace

void HandleToolFrame(Board* board, const uint8_t* raw, int rawLength) {
    if (rawLength > FRAME_BUFFER_SIZE) {
        return;  // the gatherer never hands over more
    }
    uint8_t* frame = board->received;
    std::memcpy(frame, raw, static_cast<size_t>(rawLength));
    int n = UnstuffFrame(frame, rawLength);
    // An escape right before the closing flag swallows it: not a frame.
    bool whole = n >= MIN_FRAME_LENGTH && frame[n - 1] == FLAG_BYTE;
    if (!whole || !CheckFcs(frame, n)) {
        OnBadFrame(board, n);
        return;
    }
    Note(board, "RX %s", DescribeFrame(frame, n, board->words, sizeof board->words));
    uint16_t command = GetFrameCommand(frame);
    if (command == CMD_WRITE || command == CMD_READ) {
        StartSession(board, command == CMD_WRITE, n);
        return;
    }
    const Session& s = board->current;
    if (s.kind == NO_SESSION) {
        SendBoardError(board, REFUSAL_BLOCK, TEXT_NO_SESSION);
        return;
    }
    if (s.silent) {
        return;
    }
    if (s.kind == WRITE_SESSION && command == CMD_DATA) {
        OnWriteData(board, n);
    } else if (s.kind == READ_SESSION && command == CMD_ACK) {
        OnReadAck(board);
    } else {
        char why[64];
        std::snprintf(why, sizeof why, "unexpected %s", DescribeFrame(frame, n, board->words, sizeof board->words));
        FailSession(board, TEXT_COMMAND_NG, why);
    }
}

void EndOpenSession(Board* board) {
    const Session& s = board->current;
    if (s.kind != NO_SESSION) {
        EndSession(board, "still open at block %u when the board stopped%s", s.expected, s.silent ? " (silent)" : "");
    }
}

const char* FormatSessionLine(const SessionResult& r, char* out, int capacity) {
    size_t room = static_cast<size_t>(capacity);
    int used = std::snprintf(out, room, "session %d: %s \"%s\"", r.number, KindName(r.kind), r.name);
    auto append = [&](const char* format, auto... args) {
        if (used >= 0 && static_cast<size_t>(used) < room) {
            used += std::snprintf(out + used, room - static_cast<size_t>(used), format, args...);
        }
    };
    if (r.kind == READ_SESSION) {
        append(" size \"%s\"", r.sizeText);
    }
    append(": %s", r.outcome);
    if (r.resendsAsked > 0) {
        append("; asked for %d resends", r.resendsAsked);
    }
    if (r.faults != 0) {
        char names[160];
        append("; faults injected: %s", FaultNames(r.faults, names, sizeof names));
    }
    return out;
}
