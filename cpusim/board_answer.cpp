// The board's answers on the line. Flow: the session names the answer due
// (command, block, faults) -> the rows of those faults (fault_plan.cpp) say
// what goes out first, what replaces the answer and what alters it ->
// stuffed and sent.
#include "board_answer.h"

#include "board.h"
#include "board_report.h"
#include "line_stuffing.h"

namespace {
void SendBoardFrame(Board* board, const uint8_t* frame, int n, bool inPieces, int alsoEscape, unsigned faults) {
    int s = StuffForLine(frame, n, board->lineBytes, sizeof board->lineBytes, alsoEscape);
    char names[160];
    Note(board, "TX %s%s%s", DescribeFrame(frame, n, board->words, sizeof board->words), faults ? " with fault " : "",
         faults ? FaultNames(faults, names, sizeof names) : "");
    SendLineBytes(board, board->lineBytes, s, "TX", inPieces);
}

// The regular answer carrying `block`.
int BuildRegular(Board* board, uint16_t command, uint16_t block) {
    if (command == CMD_ACK) {
        return BuildAckFrame(board->answer, block);
    }
    int p = 0;
    const uint8_t* payload = ServedPayload(*board, block, &p);
    return BuildDataFrame(board->answer, block, payload, p);
}

// What a row of act ACT_BEFORE sends ahead of the answer.
void SendBefore(Board* board, const FaultKindInfo& row, uint16_t block, bool pieces) {
    uint8_t* frame = board->answer;
    switch (row.sends) {
        case SENDS_BYTES:
            Note(board, "TX %d bytes of garbage", row.byteCount);
            SendLineBytes(board, row.bytes, row.byteCount, "TXJUNK", pieces);
            break;
        case SENDS_SHORT_FRAME: {
            int s = StuffForLine(frame, BuildShortFrame(frame, block), board->lineBytes, sizeof board->lineBytes, 0);
            Note(board, "TX a %d-byte frame", s);
            SendLineBytes(board, board->lineBytes, s, "TX", pieces);
            break;
        }
        case SENDS_COMMAND_FRAME:
            SendBoardFrame(board, frame, BuildCommandFrame(frame, row.command, block), pieces, 0, row.kind);
            break;
        case SENDS_ACK_FRAME: SendBoardFrame(board, frame, BuildAckFrame(frame, block), pieces, 0, row.kind); break;
        default: break;
    }
}

// Builds what a row of act ACT_INSTEAD sends instead of the answer; sets
// *regularShape when it has the regular answer's shape.
int BuildInstead(Board* board, const FaultKindInfo& row, uint16_t command, uint16_t block, int* alsoEscape,
                 bool* regularShape) {
    uint8_t* frame = board->answer;
    switch (row.sends) {
        case SENDS_ERROR0: return BuildErrorFrame(frame, 0, row.text, true);
        case SENDS_ERROR0_NO_NUL: return BuildErrorFrame(frame, 0, row.text, false);
        case SENDS_ERROR: return BuildErrorFrame(frame, block != 0 ? block : REFUSAL_BLOCK, row.text, true);
        case SENDS_SHORT_DATA:
            // Its command bytes escaped too: long enough on the line for a
            // receiver that waits for 8 raw bytes.
            *alsoEscape = 2;
            return BuildShortDataFrame(frame, block);
        case SENDS_EMPTY_DATA: *regularShape = true; return BuildDataFrame(frame, block, nullptr, 0);
        case SENDS_PREVIOUS: return BuildRegular(board, command, static_cast<uint16_t>(block - 1));
        default: return 0;
    }
}

// The row of the set with this act that ranks first, or null.
const FaultKindInfo* FirstRow(unsigned faults, FaultAct act) {
    const FaultKindInfo* first = nullptr;
    for (int i = 0; i < FAULT_KIND_COUNT; ++i) {
        const FaultKindInfo& row = FAULT_KINDS[i];
        if ((faults & row.kind) != 0 && row.act == act && (first == nullptr || row.rank < first->rank)) {
            first = &row;
        }
    }
    return first;
}
}  // namespace

const uint8_t* ServedPayload(const Board& board, uint16_t block, int* p) {
    long offset = (block > 0 ? block - 1 : 0) * static_cast<long>(BLOCK_SIZE);
    long left = board.current.length - offset;
    *p = left <= 0 ? 0 : (left < BLOCK_SIZE ? static_cast<int>(left) : BLOCK_SIZE);
    return board.fileBytes + (left <= 0 ? 0 : offset);
}

void SendBoardError(Board* board, uint16_t block, const char* text) {
    int n = BuildErrorFrame(board->answer, block, text, true);
    SendBoardFrame(board, board->answer, n, false, 0, 0);
}

// Faults on one answer combine. Silence wins over everything: nothing goes
// out. Otherwise every fault that sends something before the answer does,
// by rank, and pieces cuts up everything sent. Then the answer: the fault
// of the lowest rank that replaces it does, with its outcome. Last, the
// alterations by rank: wrongblock renumbers the answer when it has the
// regular shape (the regular answer or emptydata), and fcs spoils the FCS
// of whatever answer goes out.
AnswerOutcome SendAnswer(Board* board, unsigned faults, uint16_t command, uint16_t block) {
    if (FirstRow(faults, ACT_SILENCE) != nullptr) {
        Note(board, "silent from block %u on", block);
        return ANSWER_SILENT;
    }
    bool pieces = FirstRow(faults, ACT_PIECES) != nullptr;
    unsigned before = faults;
    while (const FaultKindInfo* row = FirstRow(before, ACT_BEFORE)) {
        SendBefore(board, *row, block, pieces);
        before &= ~static_cast<unsigned>(row->kind);
    }

    AnswerOutcome outcome = ANSWER_TAKEN;
    bool regularShape = false;
    int alsoEscape = 0;
    int n = 0;
    if (const FaultKindInfo* instead = FirstRow(faults, ACT_INSTEAD)) {
        n = BuildInstead(board, *instead, command, block, &alsoEscape, &regularShape);
        outcome = instead->outcome;
    } else {
        n = BuildRegular(board, command, block);
        regularShape = true;
    }
    unsigned alter = faults;
    while (const FaultKindInfo* row = FirstRow(alter, ACT_ALTER)) {
        alter &= ~static_cast<unsigned>(row->kind);
        if (row->sends == SENDS_WRONG_BLOCK && regularShape) {
            SetBlockNumber(board->answer, n, static_cast<uint16_t>(block + 1));
            outcome = row->outcome;
        } else if (row->sends == SENDS_BAD_FCS) {
            SpoilFcs(board->answer, n);
            outcome = row->outcome;
        }
    }
    SendBoardFrame(board, board->answer, n, pieces, alsoEscape, faults);
    return outcome;
}
