// ReceiveFrame over a scripted driver: how chunks become whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "comm_port.h"
#include "hex_text.h"
#include "scripted_platform.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

struct ReceiveCase {
    const char* name;
    std::vector<Bytes> chunks;  // what the driver offers, read by read
    const char* decoded;        // the frame ReceiveFrame returns
    size_t chunksLeft;          // chunks still queued afterwards
};

class ReceiveFrameTest : public testing::TestWithParam<ReceiveCase> {
protected:
    void SetUp() override { ResetScript(); }
};

TEST_P(ReceiveFrameTest, ReturnsTheDecodedFrame) {
    const ReceiveCase& c = GetParam();
    for (const Bytes& chunk : c.chunks) {
        Script.input.push_back(chunk);
    }
    int n = ReceiveFrame();
    EXPECT_EQ(FormatHex(Bytes(FrameBuffer, FrameBuffer + n), " "), c.decoded);
    EXPECT_EQ(Script.input.size(), c.chunksLeft);
    EXPECT_LE(Script.largestRead, FRAME_BUFFER_SIZE);
}

const Bytes ACK1 = ParseHex("7e 00 04 00 01 36 8e 7e");
const Bytes ACK2 = ParseHex("7e 00 04 00 02 ad bc 7e");

INSTANTIATE_TEST_SUITE_P(
    Chunks, ReceiveFrameTest,
    testing::Values(
        ReceiveCase{"OnePiece", {ACK1, ACK2}, "7e 00 04 00 01 36 8e 7e", 1},
        ReceiveCase{"ThreeThenFive", {ParseHex("7e 00 04"), ParseHex("00 01 36 8e 7e")}, "7e 00 04 00 01 36 8e 7e", 0},
        ReceiveCase{"ByteByByte",
                    {ParseHex("7e"), ParseHex("00"), ParseHex("04"), ParseHex("00"), ParseHex("01"), ParseHex("36"),
                     ParseHex("8e"), ParseHex("7e")},
                    "7e 00 04 00 01 36 8e 7e",
                    0},
        ReceiveCase{"StuffedAckOfBlock9", {ParseHex("7e 00 04 00 09 7d 5e 02 7e")}, "7e 00 04 00 09 7e 02 7e", 0},
        // Seven bytes between flags are not yet a frame: gathering goes on.
        ReceiveCase{"SevenBytesIsNotWhole",
                    {ParseHex("7e 00 04 00 01 36 7e"), ParseHex("8e 7e")},
                    "7e 00 04 00 01 36 7e 8e 7e",
                    0},
        // A second flag at the start is taken as frame content.
        ReceiveCase{"TwoFlagsAtTheStart", {ParseHex("7e 7e 00 04 00 01 36 8e 7e")}, "7e 7e 00 04 00 01 36 8e 7e", 0},
        // Bytes before the opening flag are dropped, also across reads.
        ReceiveCase{"GarbageBeforeTheFrame",
                    {ParseHex("41 42"), ParseHex("43 7e 00 04"), ParseHex("00 01 36 8e 7e")},
                    "7e 00 04 00 01 36 8e 7e",
                    0},
        // Bytes after a closing flag in the same read are not part of the frame.
        ReceiveCase{"BytesAfterTheClosingFlag",
                    {Join({ACK1, ParseHex("7e 00")}), ParseHex("7e")},
                    "7e 00 04 00 01 36 8e 7e",
                    1},
        // A gathering that fills the buffer without ending in a flag is dropped,
        // and the next flag starts a new one.
        ReceiveCase{"OverlongGatheringIsDropped",
                    {Join({ParseHex("7e"), Repeat(0x55, 3000)}), Join({Repeat(0x66, 10), ACK1})},
                    "7e 00 04 00 01 36 8e 7e",
                    0},
        // More waiting than the buffer holds is read in pieces.
        ReceiveCase{"MoreWaitingThanTheBuffer", {Join({Repeat(0x00, 2500), ACK1})}, "7e 00 04 00 01 36 8e 7e", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames that share reads: each call returns the next frame, and what
// followed a closing flag is kept for the calls after it.
struct SplitCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<const char*> frames;  // returned by successive calls
};

class SplitFramesTest : public testing::TestWithParam<SplitCase> {
protected:
    void SetUp() override { ResetScript(); }
};

TEST_P(SplitFramesTest, ReturnsEachFrameInTurn) {
    const SplitCase& c = GetParam();
    for (const Bytes& chunk : c.chunks) {
        Script.input.push_back(chunk);
    }
    for (const char* expected : c.frames) {
        int n = ReceiveFrame();
        ASSERT_GT(n, 0);
        EXPECT_EQ(FormatHex(Bytes(FrameBuffer, FrameBuffer + n), " "), expected);
    }
    EXPECT_TRUE(Script.input.empty());
    // Nothing of the reads is left over once the script is played out.
    EXPECT_THROW(ReceiveFrame(), InputExhausted);
}

const Bytes DATA1 = ParseHex("7e 00 03 00 01 41 7d 5e 42 12 34 7e");

INSTANTIATE_TEST_SUITE_P(Reads, SplitFramesTest,
                         testing::Values(SplitCase{"TwoFramesInOneRead",
                                                   {Join({ACK1, ACK2})},
                                                   {"7e 00 04 00 01 36 8e 7e", "7e 00 04 00 02 ad bc 7e"}},
                                         SplitCase{"AStrayByteBetweenFrames",
                                                   {Join({ACK1, ParseHex("55")}), ACK2},
                                                   {"7e 00 04 00 01 36 8e 7e", "7e 00 04 00 02 ad bc 7e"}},
                                         SplitCase{"TheNextFrameBeginsInTheSameRead",
                                                   {Join({ACK1, ParseHex("7e 00 04")}), ParseHex("00 02 ad bc 7e")},
                                                   {"7e 00 04 00 01 36 8e 7e", "7e 00 04 00 02 ad bc 7e"}},
                                         SplitCase{"ThreeFramesWithAStuffedOneBetween",
                                                   {Join({ACK1, DATA1, ACK2})},
                                                   {"7e 00 04 00 01 36 8e 7e", "7e 00 03 00 01 41 7e 42 12 34 7e",
                                                    "7e 00 04 00 02 ad bc 7e"}},
                                         // A flag before raw index 7 is content, so the frame goes on to the
                                         // next flag; the bytes after that begin the next frame.
                                         SplitCase{"EarlyFlagIsContent",
                                                   {Join({ParseHex("7e 00 04 7e 00 01 36 8e 7e"), ACK2})},
                                                   {"7e 00 04 7e 00 01 36 8e 7e", "7e 00 04 00 02 ad bc 7e"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a receive asks the port to wait for. For a frame as long as expected
// it is never more than the line still brings up to the frame's end, so a
// port that waits for all of it (as Wine's does) hands the frame over
// without delay; the first wait asks for the whole expected frame.
struct NeededCase {
    const char* name;
    Bytes raw;     // the frame on the line, stuffed
    int expected;  // the decoded length the caller expects
    size_t slice;  // bytes per driver read
    int firstNeeded;
};

Bytes StuffedDataFrame(std::initializer_list<uint8_t> payload) {
    const Bytes p(payload);
    int n = BuildDataFrame(FrameBuffer, 1, p.data(), static_cast<int>(p.size()));
    int s = StuffFrame(FrameBuffer, n);
    return Bytes(FrameBuffer, FrameBuffer + s);
}

class NeededBytesTest : public testing::TestWithParam<NeededCase> {
protected:
    void SetUp() override { ResetScript(); }
};

TEST_P(NeededBytesTest, NeverMoreThanTheFrameStillBrings) {
    const NeededCase& c = GetParam();
    for (size_t at = 0; at < c.raw.size(); at += c.slice) {
        Script.input.emplace_back(c.raw.begin() + at, c.raw.begin() + std::min(at + c.slice, c.raw.size()));
    }
    int n = ReceiveFrameOfAtLeast(c.expected);
    EXPECT_EQ(n, c.expected);
    ASSERT_FALSE(Script.neededAndLeft.empty());
    EXPECT_EQ(Script.neededAndLeft.front().first, c.firstNeeded);
    for (const auto& [needed, left] : Script.neededAndLeft) {
        EXPECT_GE(needed, 1);
        EXPECT_LE(needed, left);
    }
}

const Bytes NOISE_THEN_ACK = Join({ParseHex("41 42 43"), ACK1});

INSTANTIATE_TEST_SUITE_P(
    Frames, NeededBytesTest,
    testing::Values(NeededCase{"AckWhole", ACK1, 8, 8, 8}, NeededCase{"AckByteByByte", ACK1, 8, 1, 8},
                    NeededCase{"NoiseBeforeTheAck", NOISE_THEN_ACK, 8, 2, 8},
                    // Every payload byte stuffed: the raw frame is twice as long as
                    // the decoded one, and the waits still ask no more than it brings.
                    NeededCase{"StuffedDataInSlices", StuffedDataFrame({0x7E, 0x7D, 0x7E, 0x7D, 0x7E, 0x7D}), 14, 3,
                               14},
                    NeededCase{"PlainDataInSlices", StuffedDataFrame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 18, 4, 18}),
    [](const auto& info) { return std::string(info.param.name); });

// A board that sends a shorter frame than expected (its ERROR instead of a
// block) costs a waiting port time, never the frame.
TEST(ReceiveFrame, AShorterFrameThanExpectedComesWhole) {
    ResetScript();
    Script.input = {ACK1};
    int n = ReceiveFrameOfAtLeast(FRAME_OVERHEAD + BLOCK_SIZE);
    EXPECT_EQ(FormatHex(Bytes(FrameBuffer, FrameBuffer + n), " "), "7e 00 04 00 01 36 8e 7e");
}

TEST(ReceiveFrame, EmptyPollsAndFailedReadsAppendNothing) {
    ResetScript();
    Script.input = {Bytes{}, ParseHex("7e 00 04 00"), Bytes{}, ParseHex("01 36 8e 7e")};
    Script.failingReads = 2;
    int n = ReceiveFrame();
    EXPECT_EQ(FormatHex(Bytes(FrameBuffer, FrameBuffer + n), " "), "7e 00 04 00 01 36 8e 7e");
    EXPECT_EQ(Script.failedReads, 2);
}

TEST(ReceiveFrame, AGonePortEndsTheWait) {
    for (Gone gone : {Gone::OnQuery, Gone::OnRead}) {
        ResetScript();
        Script.gone = gone;
        Script.input = {ParseHex("7e 00 04 00")};  // half a frame, then the device goes
        EXPECT_EQ(ReceiveFrame(), LINE_FAILED);
    }
}

TEST(SendFrame, AFrameThatDidNotGoOutWholeFailsTheLine) {
    ResetScript();
    Script.shortWrite = 2;  // the second write puts only half its bytes
    EXPECT_EQ(SendFrame(BuildAckFrame(FrameBuffer, 1)), 8);
    EXPECT_EQ(SendFrame(BuildAckFrame(FrameBuffer, 2)), LINE_FAILED);
    ResetScript();
    Script.shortWrite = 1;
    const Bytes ack = ParseHex("7e 00 04 00 01 36 8e 7e");
    EXPECT_FALSE(SendStuffedFrame(ack.data(), 8));
    EXPECT_TRUE(SendStuffedFrame(ack.data(), 8));
}

TEST(ReceiveFrame, WaitsOnWhileNoWholeFrameCame) {
    ResetScript();
    Script.input = {ParseHex("7e 00 04 00 01 36 8e")};
    EXPECT_THROW(ReceiveFrame(), InputExhausted);
}

TEST(SendFrame, StuffsWritesOnceAndLeavesTheStuffedFrame) {
    ResetScript();
    int n = BuildAckFrame(FrameBuffer, 9);
    EXPECT_EQ(SendFrame(n), 9);
    ASSERT_EQ(Script.writes.size(), 1u);
    EXPECT_EQ(FormatHex(Script.writes[0], " "), "7e 00 04 00 09 7d 5e 02 7e");
    EXPECT_EQ(FormatHex(Bytes(FrameBuffer, FrameBuffer + 9), " "), "7e 00 04 00 09 7d 5e 02 7e");
}

TEST(SendFrame, AFrameTooLongToStuffIsNotSentAtAll) {
    ResetScript();
    uint8_t payload[BLOCK_SIZE];
    std::fill(payload, payload + BLOCK_SIZE, 0x7E);
    int n = BuildDataFrame(FrameBuffer, 1, payload, BLOCK_SIZE);
    EXPECT_EQ(SendFrame(n), 0);
    EXPECT_TRUE(Script.writes.empty());
}
}  // namespace
