// The read-and-verify exchange over a scripted board, on a small part of
// 2500 bytes (blocks of 1024, 1024 and 452) so each case shows plainly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm_port.h"
#include "console_lines.h"
#include "console_texts.h"
#include "image_part.h"
#include "image_verifier.h"
#include "hex_text.h"
#include "scripted_platform.h"
#include "shift_jis.h"
#include "test_frames.h"
#include "verifier_texts.h"

namespace {
using Bytes = std::vector<uint8_t>;

constexpr int SMALL_SIZE = 2500;
uint8_t SmallBytes[SMALL_SIZE];
// The part the verifier reads back; its name and size text must match those in the READ request
// that StuffedReadRequest builds for the expected first write.
const ImagePart SMALL_PART{"1&000000.DAT", "002500", SMALL_SIZE, 0, SmallBytes};

const std::string PREFIX = "(READ) DATA COMMAND --> ";

// The part's bytes [offset, offset + p) of block k, bytes past the part's end
// being 0x55; changedAt flips one of them.
Bytes PayloadOf(int k, int p, int changedAt = -1) {
    // Block k starts at (k - 1) * BLOCK_SIZE. For k = 3, byte 0 is SmallBytes[2048] and bytes from
    // 452 on lie past the part, so they read 0x55. Block 0 is 0x55 throughout.
    Bytes payload(static_cast<size_t>(p));
    for (int i = 0; i < p; ++i) {
        int at = (k - 1) * BLOCK_SIZE + i;
        payload[static_cast<size_t>(i)] = at >= 0 && at < SMALL_SIZE ? SmallBytes[at] : 0x55;
    }
    if (changedAt >= 0) {
        payload[static_cast<size_t>(changedAt)] ^= 0xFF;
    }
    return payload;
}

Bytes BlockData(int k, int p, int changedAt = -1) {
    return DataFrame(static_cast<uint16_t>(k), PayloadOf(k, p, changedAt));
}

// BlockData stays decoded so a case can spoil its FCS before stuffing; BlockFrame is the form the
// board puts on the line.
Bytes BlockFrame(int k, int p, int changedAt = -1) {
    return Stuffed(BlockData(k, p, changedAt));
}

// The line of block k as the image's p bytes, its dump unchanged.
std::string Line(int k, int p, bool ok) {
    return DataLine(static_cast<uint16_t>(k), PayloadOf(k, p).data(), p, ok);
}

Bytes StuffedReadRequest() {
    return Stuffed(ReadRequest("1&000000.DAT", "002500"));
}

struct VerifyCase {
    const char* name;
    std::vector<Bytes> board;
    bool verdict;
    std::string console;
    std::vector<Bytes> sent;  // after the READ request
};

class VerifierTest : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifierTest, LinesVerdictAndAcks) {
    const VerifyCase& c = GetParam();
    // Each frame goes in as its own read chunk, and the first expected write is always the stuffed
    // READ request, ahead of the case's ACKs.
    ResetScript();
    for (const Bytes& frame : c.board) {
        Script.input.push_back(frame);
    }
    EXPECT_EQ(VerifyPart(SMALL_PART), c.verdict);
    EXPECT_EQ(Script.console, c.console);
    std::vector<Bytes> sent{StuffedReadRequest()};
    sent.insert(sent.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(Script.writes, sent);
    // Reading past the last frame would make the wait throw InputExhausted, so together with this
    // check a case pins exactly where the verifier stops reading.
    EXPECT_TRUE(Script.input.empty()) << "the run ended before the board's last frame";
}

const int LAST = SMALL_SIZE - 2 * BLOCK_SIZE;  // 452

std::vector<VerifyCase> Cases() {
    // SmallBytes is filled here because the cases, built when the suite is instantiated, take
    // their payloads from it. The values vary byte to byte: i = 300 gives 9300 + 1 = 9301, whose
    // low byte is 0x55.
    for (int i = 0; i < SMALL_SIZE; ++i) {
        SmallBytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
    // A DATA frame of 7 decoded bytes with a sound FCS; its escaped 0x7D makes
    // it 8 bytes on the line, long enough to be gathered as a whole frame.
    uint8_t tinyFrame[FRAME_BUFFER_SIZE] = {0x7E, 0x00, 0x03, 0x7D, 0x00, 0x00, 0x7E};
    AppendFcs(tinyFrame, 7);
    // The cases expect each full BLOCK_SIZE block to be acknowledged and the exchange to go on,
    // while a shorter one, empty included, ends it with no ACK. WholeFile sends three blocks and
    // gets two ACKs. BlockAboveTheCountIsAckedAndNg gets ACKs for all four full blocks, though
    // blocks 3 and 4 run past the part, before block 5 ends it with a bare prefix.
    return {
        {"WholeFile",
         {BlockFrame(1, 1024), BlockFrame(2, 1024), BlockFrame(3, LAST)},
         true,
         Line(1, 1024, true) + Line(2, 1024, true) + Line(3, LAST, true),
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2))}},
        {"DifferenceGoesOnToTheEnd",
         {BlockFrame(1, 1024, 700), BlockFrame(2, 1024), BlockFrame(3, LAST)},
         false,
         Line(1, 1024, false) + Line(2, 1024, true) + Line(3, LAST, true),
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2))}},
        {"ShortLastBlockIsNotTheFile",
         {BlockFrame(1, 1024), BlockFrame(2, 1024), BlockFrame(3, LAST - 1)},
         false,
         Line(1, 1024, true) + Line(2, 1024, true) + Line(3, LAST - 1, false),
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2))}},
        {"EmptyBlockWherePartGoesOn",
         {BlockFrame(1, 1024), BlockFrame(2, 1024), BlockFrame(3, 0)},
         false,
         Line(1, 1024, true) + Line(2, 1024, true) + PREFIX + MSG_VERIFY_NG,
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2))}},
        {"FirstBlockOf100MatchingBytes", {BlockFrame(1, 100)}, false, Line(1, 100, false), {}},
        {"BytesBeyondThePartsEnd",
         {BlockFrame(1, 1024), BlockFrame(2, 1024), BlockFrame(3, LAST + 10)},
         false,
         Line(1, 1024, true) + Line(2, 1024, true) + Line(3, LAST + 10, false),
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2))}},
        {"BlockAboveTheCountIsAckedAndNg",
         {BlockFrame(1, 1024), BlockFrame(2, 1024), BlockFrame(3, 1024), BlockFrame(4, 1024), BlockFrame(5, 0)},
         false,
         Line(1, 1024, true) + Line(2, 1024, true) + Line(3, 1024, false) + Line(4, 1024, false) + PREFIX,
         {Stuffed(AckFrame(1)), Stuffed(AckFrame(2)), Stuffed(AckFrame(3)), Stuffed(AckFrame(4))}},
        {"DumpOfOnePayloadByte", {BlockFrame(1, 1)}, false, PREFIX + "7e \t" + MSG_VERIFY_NG, {}},
        {"DumpOfFifteen", {BlockFrame(1, 15)}, false, Line(1, 15, false), {}},
        {"DumpOfSixteen", {BlockFrame(1, 16)}, false, Line(1, 16, false), {}},
        {"WrongBlock", {BlockFrame(2, 1024)}, false, MSG_BLOCK_NO_ERROR, {}},
        {"BlockZero", {BlockFrame(0, 1024)}, false, MSG_BLOCK_NO_ERROR, {}},
        {"RepeatOfTheBlockBefore",
         {BlockFrame(1, 1024), BlockFrame(1, 1024)},
         false,
         Line(1, 1024, true) + MSG_BLOCK_NO_ERROR,
         {Stuffed(AckFrame(1))}},
        {"DataFrameTooShortForABlockNumber", {Stuffed(Bytes(tinyFrame, tinyFrame + 7))}, false, MSG_BLOCK_NO_ERROR, {}},
        {"ErrorAnswersTheRequest", {Stuffed(ErrorFrame(0, "NO FILE"))}, false, CpuErrorLine("NO FILE"), {}},
        {"ErrorTextWithoutNul", {Stuffed(ErrorFrame(0, "NO NUL", false))}, false, CpuErrorLine("NO NUL"), {}},
        {"AckFromTheBoard", {Stuffed(AckFrame(1))}, false, MSG_COMMAND_NO_ERROR, {}},
        {"HighCommandByte", {Stuffed(CommandFrame(0x0103, 1))}, false, MSG_COMMAND_NO_ERROR, {}},
        {"BadFcs", {Stuffed(WithBadFcs(BlockData(1, 1024)))}, false, MSG_CRC_ERROR, {}},
    };
}

// Each case's name becomes its test name, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Exchange, VerifierTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// shortWrite 1 cuts the READ request itself, 2 cuts the ACK of block 1, and OnQuery makes the wait
// after block 1 report the device gone. In each case, lines already printed stay and the port
// error line ends the console.
TEST(Verifier, ALineThatFailsEndsWithThePortErrorLine) {
    struct Case {
        const char* name;
        std::vector<Bytes> board;
        Gone gone;
        int shortWrite;
        std::string console;
    } cases[] = {
        {"RequestCutShort", {}, Gone::Never, 1, MSG_PORT_ERROR},
        {"AckCutShort", {BlockFrame(1, 1024)}, Gone::Never, 2, Line(1, 1024, true) + MSG_PORT_ERROR},
        {"GoneMidPart", {BlockFrame(1, 1024)}, Gone::OnQuery, 0, Line(1, 1024, true) + MSG_PORT_ERROR},
    };
    // The name goes with each expectation so a failure shows which case broke, since these cases
    // share one test.
    for (const Case& c : cases) {
        ResetScript();
        Script.input.assign(c.board.begin(), c.board.end());
        Script.gone = c.gone;
        Script.shortWrite = c.shortWrite;
        EXPECT_FALSE(VerifyPart(SMALL_PART)) << c.name;
        EXPECT_EQ(Script.console, c.console) << c.name;
    }
}
}  // namespace
