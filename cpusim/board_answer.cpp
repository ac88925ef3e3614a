// The board's answers on the line. Flow: the session names the answer due
// (command, block, faults) -> extras go out first -> the answer is built,
// or replaced by the fault that wins -> last touches -> stuffed and sent.
#include "board_answer.h"

#include "board_line.h"
#include "board_report.h"
#include "fault_plan.h"
#include "frame_codec.h"
#include "line_stuffing.h"

namespace {
constexpr uint16_t UNKNOWN_COMMAND = 0x0104;
const uint8_t GARBAGE[] = {0x55, 0xAA, 0x00, 0xFF, 0x31, 0x32, 0x33};

// Texts of the board's ERROR frames: short plain ASCII.
const char* const TEXT_RESEND = "RESEND";
const char* const TEXT_NO_NUL = "NO NUL";
const char* const TEXT_FAULT = "FAULT";

uint8_t Answer[FRAME_BUFFER_SIZE];
uint8_t LineBytes[LINE_SEND_CAPACITY];

void SendBoardFrame(const uint8_t* frame, int n, bool inPieces, int alsoEscape, unsigned faults) {
    int s = StuffForLine(frame, n, LineBytes, sizeof LineBytes, alsoEscape);
    Note("TX %s%s%s", DescribeFrame(frame, n), faults ? " with fault " : "",
         faults ? FaultNames(faults) : "");
    SendOnLine(LineBytes, s, "TX", inPieces);
}

// What goes out before the answer, in this order: garbage, a short frame,
// then whole extra frames. Everything goes out back to back: a tool ends a
// frame at its closing flag and takes what follows as the next one.
void SendExtras(unsigned faults, uint16_t block, bool pieces) {
    if (faults & FAULT_GARBAGE) {
        Note("TX %d bytes of garbage", static_cast<int>(sizeof GARBAGE));
        SendOnLine(GARBAGE, sizeof GARBAGE, "TXJUNK", pieces);
    }
    if (faults & FAULT_SHORTFRAME) {
        const uint8_t shortFrame[] = {FLAG_BYTE, 0x00, static_cast<uint8_t>(CMD_DATA),
                                      static_cast<uint8_t>(block & 0xFF), FLAG_BYTE};
        int s = StuffForLine(shortFrame, sizeof shortFrame, LineBytes, sizeof LineBytes, 0);
        Note("TX a %d-byte frame", s);
        SendOnLine(LineBytes, s, "TX", pieces);
    }
    if (faults & FAULT_UNKNOWNCMD) {
        SendBoardFrame(Answer, BuildCommandFrame(Answer, UNKNOWN_COMMAND, block), pieces, 0,
                       FAULT_UNKNOWNCMD);
    }
    if (faults & FAULT_ACK) {
        SendBoardFrame(Answer, BuildAckFrame(Answer, block), pieces, 0, FAULT_ACK);
    }
}

// The regular answer carrying `block`.
int BuildRegular(uint16_t command, uint16_t block, const ServedFile& file) {
    if (command == CMD_ACK) {
        return BuildAckFrame(Answer, block);
    }
    int p = 0;
    const uint8_t* payload = ServedPayload(file, block, &p);
    return BuildDataFrame(Answer, block, payload, p);
}
}  // namespace

const uint8_t* ServedPayload(const ServedFile& file, uint16_t block, int* p) {
    long offset = (block > 0 ? block - 1 : 0) * static_cast<long>(BLOCK_SIZE);
    long left = file.length - offset;
    *p = left <= 0 ? 0 : (left < BLOCK_SIZE ? static_cast<int>(left) : BLOCK_SIZE);
    return file.bytes + (left <= 0 ? 0 : offset);
}

void SendBoardError(uint16_t block, const char* text) {
    int n = BuildErrorFrame(Answer, block, text, true);
    SendBoardFrame(Answer, n, false, 0, 0);
}

// Faults on one answer combine. silence wins over everything: nothing goes
// out. Otherwise the extras go out first (garbage, shortframe, unknowncmd,
// ack), all of them, and pieces cuts up everything sent. Then the answer:
// the first of error0, nonul, error, shortdata, emptydata, repeat that
// applies replaces the regular answer. Last, wrongblock renumbers the answer
// when it has the regular shape (the regular answer or emptydata), and fcs
// spoils the FCS of whatever answer goes out.
AnswerOutcome SendAnswer(unsigned faults, uint16_t command, uint16_t block, const ServedFile& file) {
    if (faults & FAULT_SILENCE) {
        Note("silent from block %u on", block);
        return ANSWER_SILENT;
    }
    bool pieces = (faults & FAULT_PIECES) != 0;
    SendExtras(faults, block, pieces);

    AnswerOutcome outcome = ANSWER_TOOL_STOPS;
    bool regularShape = false;
    int alsoEscape = 0;
    int n = 0;
    if (faults & FAULT_ERROR0) {
        n = BuildErrorFrame(Answer, 0, TEXT_RESEND, true);
        outcome = ANSWER_RESEND;
    } else if (faults & FAULT_NONUL) {
        n = BuildErrorFrame(Answer, 0, TEXT_NO_NUL, false);
        outcome = ANSWER_RESEND;
    } else if (faults & FAULT_ERROR) {
        n = BuildErrorFrame(Answer, block != 0 ? block : REFUSAL_BLOCK, TEXT_FAULT, true);
    } else if (faults & FAULT_SHORTDATA) {
        n = BuildShortDataFrame(Answer, block);
        alsoEscape = 2;
    } else if (faults & FAULT_EMPTYDATA) {
        n = BuildDataFrame(Answer, block, nullptr, 0);
        regularShape = true;
    } else if (faults & FAULT_REPEAT) {
        n = BuildRegular(command, static_cast<uint16_t>(block - 1), file);
    } else {
        n = BuildRegular(command, block, file);
        regularShape = true;
        outcome = ANSWER_TAKEN;
    }
    if (regularShape && (faults & FAULT_WRONGBLOCK)) {
        uint16_t wrong = static_cast<uint16_t>(block + 1);
        Answer[3] = static_cast<uint8_t>(wrong >> 8);
        Answer[4] = static_cast<uint8_t>(wrong & 0xFF);
        AppendFcs(Answer, n);
        outcome = ANSWER_TOOL_STOPS;
    }
    if (faults & FAULT_FCS) {
        Answer[n - 3] ^= 0xFF;
        outcome = ANSWER_TOOL_STOPS;
    }
    SendBoardFrame(Answer, n, pieces, alsoEscape, faults);
    return outcome;
}
