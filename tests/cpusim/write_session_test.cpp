// The board's side of a WRITE exchange: ACK 0, an ACK per DATA block, the
// file stored whole once a block shorter than 1024 bytes arrives.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

class WriteSessionTest : public BoardRulesTest {
protected:
    // The stored file while a write is under way: the old one, untouched.
    void ExpectStoreHolds(const Bytes& before) {
        Bytes now;
        ASSERT_TRUE(ReadStoreFile(PART2_NAME, &now));
        EXPECT_EQ(now, before) << "the old file changed before the write was complete";
        EXPECT_EQ(StoreEntries(), std::vector<std::string>{PART2_NAME});
    }
};

class WriteLengthTest : public WriteSessionTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WriteLengthTest, StoresTheFileExactlyAndOnlyWhenComplete) {
    const size_t length = GetParam();
    const Bytes before = Pattern(5000, 99);
    PutStoreFile(PART2_NAME, before);
    ASSERT_NO_FATAL_FAILURE(StartBoard());

    const Bytes content = Pattern(length, 1);
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    // A file whose length is a multiple of 1024 ends with an empty block.
    const size_t blocks = length / BLOCK_SIZE + 1;
    for (size_t k = 1; k <= blocks; ++k) {
        size_t offset = (k - 1) * BLOCK_SIZE;
        size_t p = std::min<size_t>(BLOCK_SIZE, length - offset);
        ASSERT_NO_FATAL_FAILURE(ExpectStoreHolds(before));
        Send(DataFrame(static_cast<uint16_t>(k), Slice(content, offset, p)));
        Expect(AckFrame(static_cast<uint16_t>(k)));
    }
    EXPECT_EQ(EndedSessions(), 1);
    Bytes stored;
    ASSERT_TRUE(ReadStoreFile(PART2_NAME, &stored));
    EXPECT_EQ(stored.size(), length);
    EXPECT_TRUE(stored == content);
    // The temporary it was written through is gone.
    EXPECT_EQ(StoreEntries(), std::vector<std::string>{PART2_NAME});
    EXPECT_NE(Report().find("session 1: WRITE \"1&000000.DAT\": stored " + std::to_string(length) + " bytes from " +
                            std::to_string(blocks) + " DATA frames"),
              std::string::npos)
        << Report();
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteLengthTest, ::testing::Values(0, 100, 2048, 69504));

TEST_F(WriteSessionTest, WritesEitherBoardFile) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(WriteRequest(PART1_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, {0x7E, 0x7D, 0x01}));
    Expect(AckFrame(1));
    Bytes stored;
    ASSERT_TRUE(ReadStoreFile(PART1_NAME, &stored));
    EXPECT_EQ(FormatHex(stored), "7e7d01");
}

TEST_F(WriteSessionTest, AbandonedWriteLeavesTheOldFile) {
    const Bytes before = Pattern(1500, 5);
    PutStoreFile(PART2_NAME, before);
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, Pattern(BLOCK_SIZE, 6)));
    Expect(AckFrame(1));
    // The writer gave up; the next run reads the file back.
    Send(ReadRequest(PART2_NAME, "069504"));
    Expect(DataFrame(1, Slice(before, 0, BLOCK_SIZE)));
    Send(AckFrame(1));
    Expect(DataFrame(2, Slice(before, BLOCK_SIZE, 476)));
    EXPECT_NE(Report().find("session 1: WRITE \"1&000000.DAT\": abandoned at block 2"), std::string::npos) << Report();
}

// The board logs its own transcript: junk and frames from the tool, then
// what it sent, in the order they happened, as the bytes on the line.
TEST_F(WriteSessionTest, TranscriptHoldsBothDirectionsInOrder) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({"garbage@0"}));
    const Bytes junk = {0x41, 0x42};
    SendRaw(junk);
    Send(WriteRequest(PART2_NAME));
    Send(DataFrame(1, {0x42}));
    const std::vector<std::string> expected = {
        "RXJUNK " + FormatHex(junk),
        "RX " + FormatHex(Stuffed(WriteRequest(PART2_NAME))),
        "TXJUNK 55aa00ff313233",
        "TX " + FormatHex(Stuffed(AckFrame(0))),
        "RX " + FormatHex(Stuffed(DataFrame(1, {0x42}))),
        "TX " + FormatHex(Stuffed(AckFrame(1))),
    };
    EXPECT_EQ(Transcript(), expected);
    ASSERT_EQ(Sessions().size(), 1u);
    EXPECT_STREQ(Sessions()[0].outcome, "stored 1 bytes from 1 DATA frames");
    EXPECT_EQ(Sessions()[0].faults, FAULT_GARBAGE);
}

TEST_F(WriteSessionTest, FrameFailingFcsIsAskedForAgain) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    const Bytes block1 = Pattern(BLOCK_SIZE, 3);
    Send(WithBadFcs(WriteRequest(PART2_NAME)));
    Expect(ErrorFrame(0, "FCS NG"));
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(WithBadFcs(DataFrame(1, block1)));
    Expect(ErrorFrame(0, "FCS NG"));
    Send(DataFrame(1, block1));
    Expect(AckFrame(1));
    Send(DataFrame(2, {0x42}));
    Expect(AckFrame(2));
    EXPECT_EQ(EndedSessions(), 1);
    Bytes stored;
    ASSERT_TRUE(ReadStoreFile(PART2_NAME, &stored));
    Bytes expected = block1;
    expected.push_back(0x42);
    EXPECT_TRUE(stored == expected);
    ASSERT_EQ(Sessions().size(), 1u);
    EXPECT_EQ(Sessions()[0].kind, WRITE_SESSION);
    EXPECT_EQ(Sessions()[0].resendsAsked, 1);
    EXPECT_NE(Report().find("; asked for 1 resends"), std::string::npos) << Report();
}

// After ACK 1 the board awaits DATA 2; anything else ends the write with an
// ERROR whose non-zero block number stops the writer, and stores nothing.
struct RefusedData {
    const char* name;
    Bytes frame;
    Bytes answer;
};

void PrintTo(const RefusedData& c, std::ostream* os) {
    *os << c.name;
}

class RefusedDataTest : public WriteSessionTest, public ::testing::WithParamInterface<RefusedData> {};

TEST_P(RefusedDataTest, EndsTheWriteWithAnError) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, Pattern(BLOCK_SIZE, 1)));
    Expect(AckFrame(1));
    Send(GetParam().frame);
    Expect(GetParam().answer);
    EXPECT_EQ(EndedSessions(), 1);
    EXPECT_EQ(StoreEntries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RefusedDataTest,
    ::testing::Values(RefusedData{"BlockSkipped", DataFrame(3, {1}), ErrorFrame(2, "BLOCK NO. NG")},
                      RefusedData{"BlockRepeated", DataFrame(1, {1}), ErrorFrame(2, "BLOCK NO. NG")},
                      RefusedData{"BlockZero", DataFrame(0, {1}), ErrorFrame(2, "BLOCK NO. NG")},
                      RefusedData{"PayloadOverBlockSize", DataFrame(2, Pattern(1025, 2)),
                                  ErrorFrame(2, "DATA LENGTH NG")},
                      RefusedData{"AckFromWriter", AckFrame(1), ErrorFrame(2, "COMMAND NG")},
                      RefusedData{"UnknownCommand", CommandFrame(0x0104, 2), ErrorFrame(2, "COMMAND NG")}),
    [](const ::testing::TestParamInfo<RefusedData>& info) { return info.param.name; });

// The frame cut or padded with zeros to n bytes, with a closing flag and a
// right FCS.
Bytes WithLength(Bytes frame, size_t n) {
    frame.resize(n, 0x00);
    frame[n - 1] = FLAG_BYTE;
    AppendFcs(frame.data(), static_cast<int>(n));
    return frame;
}

// Frames that are no step of any session, and requests the board cannot
// take.
struct OutOfSession {
    const char* name;
    Bytes frame;
    Bytes answer;
};

void PrintTo(const OutOfSession& c, std::ostream* os) {
    *os << c.name;
}

class OutOfSessionTest : public BoardRulesTest, public ::testing::WithParamInterface<OutOfSession> {};

TEST_P(OutOfSessionTest, IsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(GetParam().frame);
    Expect(GetParam().answer);
    ExpectQuiet();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OutOfSessionTest,
    ::testing::Values(OutOfSession{"DataWithoutARequest", DataFrame(1, {1}), ErrorFrame(0xFFFF, "NO SESSION")},
                      OutOfSession{"WriteRequestOneByteLonger", WithLength(WriteRequest(PART2_NAME), 20),
                                   ErrorFrame(0xFFFF, "REQUEST NG")},
                      OutOfSession{"ReadRequestOneByteShorter", WithLength(ReadRequest(PART1_NAME, "120000"), 25),
                                   ErrorFrame(0xFFFF, "REQUEST NG")}),
    [](const ::testing::TestParamInfo<OutOfSession>& info) { return info.param.name; });

// Only the board's two names are files of the board: nothing else may be
// written or read, whatever path the name spells.
class RefusedNameTest : public WriteSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedNameTest, RefusesNamesOutsideTheBoard) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(WriteRequest(GetParam()));
    Expect(ErrorFrame(0xFFFF, "FILE NAME NG"));
    Send(ReadRequest(GetParam(), "000001"));
    Expect(ErrorFrame(0xFFFF, "FILE NAME NG"));
    EXPECT_EQ(EndedSessions(), 2);
    EXPECT_EQ(StoreEntries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedNameTest,
                         ::testing::Values("../../etc/x1", "2&000000.DAT", "1&000000.dat", "/tmp/cpusimx"));

}  // namespace
