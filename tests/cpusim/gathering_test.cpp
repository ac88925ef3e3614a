// How the board takes frames out of the bytes the tool sends: junk skipped,
// frames split at every flag, a frame with a swallowed closing flag refused.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

struct LineJunk {
    const char* name;
    Bytes bytes;
};

Bytes Repeated(uint8_t first, uint8_t b, size_t count) {
    Bytes bytes(count, b);
    bytes.insert(bytes.begin(), first);
    return bytes;
}

void PrintTo(const LineJunk& c, std::ostream* os) {
    *os << c.name;
}

class LineJunkTest : public BoardRulesTest, public ::testing::WithParamInterface<LineJunk> {};

// Junk ahead of a request is skipped without an answer: the first thing
// back is ACK 0, and the write goes through.
TEST_P(LineJunkTest, IsSkippedWithoutAnAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    SendRaw(GetParam().bytes);
    ExpectQuiet();
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, {0x7E}));
    Expect(AckFrame(1));
    Bytes stored;
    ASSERT_TRUE(ReadStoreFile(PART2_NAME, &stored));
    EXPECT_EQ(FormatHex(stored), "7e");
}

INSTANTIATE_TEST_SUITE_P(Bytes, LineJunkTest,
                         ::testing::Values(LineJunk{"NoFlag", {0x55, 0xAA, 0x00, 0xFF, 0x7D}},
                                           LineJunk{"EmptyFrames", {0x7E, 0x7E, 0x7E}},
                                           LineJunk{"TooShortFrames", {0x7E, 0x00, 0x04, 0x7E, 0x01, 0x02, 0x7E}},
                                           LineJunk{"LongRunWithoutFlag", Bytes(5000, 0x41)},
                                           LineJunk{"OverlongFrame", Repeated(0x7E, 0x41, 3000)}),
                         [](const ::testing::TestParamInfo<LineJunk>& info) { return info.param.name; });

TEST_F(BoardRulesTest, SplitsFramesThatArriveTogether) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Bytes both = Stuffed(WriteRequest(PART2_NAME));
    Bytes data = Stuffed(DataFrame(1, {1, 2, 3}));
    both.insert(both.end(), data.begin(), data.end());
    SendRaw(both);
    Expect(AckFrame(0));
    Expect(AckFrame(1));
}

// An escape right before the closing flag swallows the flag: whatever the
// two bytes before it, that is no sound frame.
TEST_F(BoardRulesTest, EscapeBeforeTheClosingFlagIsABadFrame) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    // Decodes to 7e 00 04 00 01 36 8e 5e: ACK 1 with a right FCS.
    SendRaw({0x7E, 0x00, 0x04, 0x00, 0x01, 0x36, 0x8E, 0x7D, 0x7E});
    Expect(ErrorFrame(0, "FCS NG"));
}

}  // namespace
