// Faults injected with --fault, each played through as a script of what the
// tool sends and what it must get back.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

// How Play treats a step: Expect compares whole event texts, while ExpectBadFcs and ExpectShort
// decode the raw bytes of the next sent frame and check them themselves.
enum class Act {
    Send,          // the tool sends a frame
    Expect,        // exactly this event next (a frame, junk, raw bytes)
    ExpectBadFcs,  // this frame, but with an FCS that fails the check
    ExpectShort,   // this decoded frame of under 8 bytes, at least 8 on the line
    ExpectQuiet,   // nothing more
};

// Send, ExpectBadFcs and ExpectShort use only `frame`; Expect uses only `event`, the exact text
// NextSent must return; ExpectQuiet uses neither.
struct Step {
    Act act;
    Bytes frame;
    std::string event;
};

Step Send(const Bytes& frame) {
    return {Act::Send, frame, {}};
}
// The suffix is appended to the event text, as the cases do with PIECES for an answer the pieces
// fault hands over.
Step Get(const Bytes& frame, const char* suffix = "") {
    return {Act::Expect, {}, TxEvent(frame) + suffix};
}
Step GetJunk(const Bytes& junk, const char* suffix = "") {
    return {Act::Expect, {}, "TXJUNK " + FormatHex(junk) + suffix};
}
// The bytes exactly as on the line, for a frame that is not the stuffing of a decoded one, such as
// the one the shortframe fault sends.
Step GetRaw(const Bytes& raw) {
    return {Act::Expect, {}, "TX " + FormatHex(raw)};
}
Step GetBadFcs(const Bytes& frame) {
    return {Act::ExpectBadFcs, frame, {}};
}
Step GetShort(const Bytes& frame) {
    return {Act::ExpectShort, frame, {}};
}
Step Quiet() {
    return {Act::ExpectQuiet, {}, {}};
}

struct FaultCase {
    const char* name;
    std::vector<std::string> faults;
    std::vector<Step> steps;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The file every read case serves: three full blocks and 300 bytes.
const Bytes FILE_BYTES = Pattern(3 * 1024 + 300, 11);

// A full block of written data, its contents picked by the seed.
Bytes Full(unsigned seed) {
    return Pattern(BLOCK_SIZE, seed);
}
// Blocks are numbered from 1 and the last is cut short: with FILE_BYTES of 3372 bytes, block 4
// starts at offset 3 * 1024 = 3072 and holds the remaining 300.
Bytes Block(uint16_t k) {
    size_t offset = (k - 1) * static_cast<size_t>(BLOCK_SIZE);
    return Slice(FILE_BYTES, offset, std::min<size_t>(BLOCK_SIZE, FILE_BYTES.size() - offset));
}
Bytes Write() {
    return WriteRequest(PART2_NAME);
}
Bytes Read() {
    return ReadRequest(PART1_NAME, "120000");
}
Bytes Data(uint16_t k) {
    return DataFrame(k, Block(k));
}

class FaultTest : public BoardRulesTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The raw bytes of the next frame sent, from its "TX <hex>" event.
    Bytes NextTxBytes() {
        std::string event = NextSent();
        EXPECT_EQ(event.substr(0, 3), "TX ") << event;
        // The guard keeps substr from throwing on an event shorter than the prefix; such an event
        // has already failed the check above and parses as no bytes.
        return ParseHex(event.size() > 3 ? event.substr(3) : "");
    }

    // SCOPED_TRACE labels any failure inside with the step's index.
    void Play(const Step& step, size_t index) {
        SCOPED_TRACE("step " + std::to_string(index));
        switch (step.act) {
            case Act::Send: Send(step.frame); return;
            case Act::Expect: EXPECT_EQ(NextSent(), step.event); return;
            case Act::ExpectBadFcs: {
                Bytes decoded = Unstuffed(NextTxBytes());
                // A corrupted FCS keeps the frame's length; asserting it first lets both slices
                // below cover the same bytes.
                ASSERT_EQ(decoded.size(), step.frame.size());
                EXPECT_FALSE(CheckFcs(decoded.data(), static_cast<int>(decoded.size())));
                // All but the FCS is the answer that was due.
                size_t n = decoded.size();
                EXPECT_EQ(FormatHex(Slice(decoded, 0, n - 3)), FormatHex(Slice(step.frame, 0, n - 3)));
                return;
            }
            case Act::ExpectShort: {
                Bytes raw = NextTxBytes();
                // Though its decoded frame is under 8 bytes, what goes on the line must still
                // reach the minimum frame length.
                EXPECT_GE(raw.size(), static_cast<size_t>(MIN_FRAME_LENGTH));
                EXPECT_EQ(FormatHex(Unstuffed(raw)), FormatHex(step.frame));
                // This checks the case's own expected frame, so a failure points at the script
                // rather than at the board.
                EXPECT_TRUE(CheckFcs(step.frame.data(), static_cast<int>(step.frame.size())));
                return;
            }
            case Act::ExpectQuiet: ExpectQuiet(); return;
        }
    }
};

TEST_P(FaultTest, ToolSeesTheFault) {
    // Stored before the board starts so that read cases find the file; write cases go to part 2
    // and leave it alone.
    PutStoreFile(PART1_NAME, FILE_BYTES);
    ASSERT_NO_FATAL_FAILURE(StartBoard(GetParam().faults));
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(Play(steps[i], i));
        // ASSERT_NO_FATAL_FAILURE stops only on fatal failures; a failed EXPECT ends the script
        // too, so the first mismatch is the one reported.
        if (HasFailure()) {
            break;
        }
    }
}

// Each fault is kind@n, n being the block whose answer it hits and 0 the answer to the request; as
// the scripts show, xK repeats it over K answers in a row and /s applies it only in session s.
const FaultCase WRITE_FAULTS[] = {
    {"Error0RepeatedOnTheRequest",
     {"error0@0x2"},
     {Send(Write()), Get(ErrorFrame(0, "RESEND")), Send(Write()), Get(ErrorFrame(0, "RESEND")), Send(Write()),
      Get(AckFrame(0)), Send(DataFrame(1, {9})), Get(AckFrame(1))}},
    {"Error0OnABlockTakesItsResend",
     {"error0@1"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), Get(ErrorFrame(0, "RESEND")),
      Send(DataFrame(1, Full(1))), Get(AckFrame(1)), Send(DataFrame(2, Full(2))), Get(AckFrame(2))}},
    {"ErrorWithTheBlockNumber",
     {"error@1"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), Get(ErrorFrame(1, "FAULT"))}},
    {"ErrorOnTheRequestIsNotZero", {"error@0"}, {Send(Write()), Get(ErrorFrame(0xFFFF, "FAULT"))}},
    {"ErrorTextWithoutNul",
     {"nonul@0"},
     {Send(Write()), Get(ErrorFrame(0, "NO NUL", false)), Send(Write()), Get(AckFrame(0))}},
    {"CorruptFcs", {"fcs@1"}, {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), GetBadFcs(AckFrame(1))}},
    {"WrongBlockInAck", {"wrongblock@0"}, {Send(Write()), Get(AckFrame(1))}},
    {"RepeatedAck",
     {"repeat@2"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), Get(AckFrame(1)), Send(DataFrame(2, Full(2))),
      Get(AckFrame(1))}},
    {"UnknownCommandBeforeTheAck", {"unknowncmd@0"}, {Send(Write()), Get(CommandFrame(0x0104, 0)), Get(AckFrame(0))}},
    {"GarbageForTwoAnswersInARow",
     {"garbage@1x2"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), GetJunk(GARBAGE_BYTES), Get(AckFrame(1)),
      Send(DataFrame(2, Full(2))), GetJunk(GARBAGE_BYTES), Get(AckFrame(2)), Send(DataFrame(3, Full(3))),
      Get(AckFrame(3))}},
    {"AckInPieces", {"pieces@0"}, {Send(Write()), Get(AckFrame(0), PIECES)}},
    {"ShortFrameBeforeTheAck",
     {"shortframe@0"},
     {Send(Write()), GetRaw({0x7E, 0x00, 0x03, 0x00, 0x7E}), Get(AckFrame(0))}},
    {"Silence",
     {"silence@1"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, Full(1))), Quiet(), Send(DataFrame(1, Full(1))), Quiet()}},
    {"OnlyInTheSessionNamed",
     {"error0@0/2"},
     {Send(Write()), Get(AckFrame(0)), Send(DataFrame(1, {1})), Get(AckFrame(1)), Send(Write()),
      Get(ErrorFrame(0, "RESEND"))}},
    {"ReadOnlyFaultsSpareAWrite", {"emptydata@0", "shortdata@0", "ack@0"}, {Send(Write()), Get(AckFrame(0))}},
};

// Here n counts the data blocks sent to the tool: repeat@1 has no earlier block to repeat, so
// block 1 goes out numbered 0.
const FaultCase READ_FAULTS[] = {
    {"Error0", {"error0@1"}, {Send(Read()), Get(ErrorFrame(0, "RESEND"))}},
    {"ErrorWithTheBlockNumber",
     {"error@2"},
     {Send(Read()), Get(Data(1)), Send(AckFrame(1)), Get(ErrorFrame(2, "FAULT"))}},
    {"CorruptFcs", {"fcs@2"}, {Send(Read()), Get(Data(1)), Send(AckFrame(1)), GetBadFcs(Data(2))}},
    {"WrongBlockInData", {"wrongblock@1"}, {Send(Read()), Get(DataFrame(2, Block(1)))}},
    {"RepeatedData", {"repeat@2"}, {Send(Read()), Get(Data(1)), Send(AckFrame(1)), Get(Data(1))}},
    {"RepeatOfTheFirstIsBlockZero", {"repeat@1"}, {Send(Read()), Get(DataFrame(0, Block(1)))}},
    {"AckToTheReader", {"ack@0"}, {Send(Read()), Get(AckFrame(1)), Get(Data(1))}},
    {"UnknownCommand",
     {"unknowncmd@2"},
     {Send(Read()), Get(Data(1)), Send(AckFrame(1)), Get(CommandFrame(0x0104, 2)), Get(Data(2))}},
    {"DataShorterThanEightBytes", {"shortdata@1"}, {Send(Read()), GetShort(ShortData(1))}},
    {"EmptyData",
     {"emptydata@3"},
     {Send(Read()), Get(Data(1)), Send(AckFrame(1)), Get(Data(2)), Send(AckFrame(2)), Get(DataFrame(3, {}))}},
    {"GarbageAndPiecesTogether",
     {"garbage@1", "pieces@1"},
     {Send(Read()), GetJunk(GARBAGE_BYTES, PIECES), Get(Data(1), PIECES), Send(AckFrame(1)), Get(Data(2))}},
    {"Silence", {"silence@2"}, {Send(Read()), Get(Data(1)), Send(AckFrame(1)), Quiet()}},
};

// Test names come from the case names, so these must be unique within each list and made only of
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

// The Write and Read prefixes keep apart cases with the same name in both lists, such as
// CorruptFcs.
INSTANTIATE_TEST_SUITE_P(Write, FaultTest, ::testing::ValuesIn(WRITE_FAULTS), CaseName);
INSTANTIATE_TEST_SUITE_P(Read, FaultTest, ::testing::ValuesIn(READ_FAULTS), CaseName);

}  // namespace
