// The board process on its pseudo-terminal: frames that come a byte at a
// time, a write paced at the real line rate, and the transcript of every
// frame both ways in its exact form.
#include <gtest/gtest.h>

#include <thread>

#include "board_fixture.h"
#include "transcript_reader.h"

namespace {

TEST_F(BoardProcessTest, GathersAFrameSentByteByByte) {
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    for (uint8_t b : Stuffed(WriteRequest(PART2_NAME))) {
        ASSERT_TRUE(line.SendRaw({b}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Expect(AckFrame(0));
}

// At 115200 baud the board paces both ways, and the write still stores the
// file whole, through a temporary, once the last block is in.
TEST_F(BoardProcessTest, PacedWriteStoresTheFileWhole) {
    const Bytes before = Pattern(5000, 99);
    ASSERT_TRUE(board.PutStoreFile(PART2_NAME, before));
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--sessions", "1", "--baud", "115200"}));
    const Bytes content = Pattern(3000, 1);
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    for (uint16_t k = 1; k <= 3; ++k) {
        Bytes now;
        ASSERT_TRUE(board.ReadStoreFile(PART2_NAME, &now));
        EXPECT_TRUE(now == before) << "the old file changed before the write was complete";
        size_t offset = (k - 1) * BLOCK_SIZE;
        Send(DataFrame(k, Slice(content, offset, std::min<size_t>(BLOCK_SIZE, 3000 - offset))));
        Expect(AckFrame(k));
    }
    ExpectBoardEnds();
    Bytes stored;
    ASSERT_TRUE(board.ReadStoreFile(PART2_NAME, &stored));
    EXPECT_TRUE(stored == content);
    EXPECT_EQ(board.StoreEntries(), std::vector<std::string>{PART2_NAME});
}

// Through a USB adapter's hold, paced (115200) or not (""), every answer
// still reaches the tool whole and in order: full packets, and the short
// tail at the timer.
class AdapterReadTest : public BoardProcessTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AdapterReadTest, AnswersArriveWhole) {
    const Bytes content = Pattern(2100, 5);  // DATA 1 and 2 of many packets, DATA 3 of one
    ASSERT_TRUE(board.PutStoreFile(PART1_NAME, content));
    std::vector<std::string> args = {"--sessions", "1", "--adapter-latency", "16"};
    if (!GetParam().empty()) {
        args.insert(args.end(), {"--baud", GetParam()});
    }
    ASSERT_NO_FATAL_FAILURE(StartBoard(args));
    Send(ReadRequest(PART1_NAME, "002100"));
    Expect(DataFrame(1, Slice(content, 0, BLOCK_SIZE)));
    Send(AckFrame(1));
    Expect(DataFrame(2, Slice(content, BLOCK_SIZE, BLOCK_SIZE)));
    Send(AckFrame(2));
    Expect(DataFrame(3, Slice(content, 2 * BLOCK_SIZE, 52)));
    ExpectBoardEnds();
}

INSTANTIATE_TEST_SUITE_P(Pacing, AdapterReadTest, ::testing::Values("115200", ""));

TEST_F(BoardProcessTest, TranscriptHoldsEveryFrameBothWays) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--sessions", "1"}));
    const Bytes junk = {0x01, 0x02, 0x03};
    const Bytes sent[] = {Stuffed(WriteRequest(PART2_NAME)), Stuffed(DataFrame(1, Pattern(BLOCK_SIZE, 4))),
                          Stuffed(DataFrame(2, {0x7D, 0x7E}))};
    std::vector<Bytes> received;
    ASSERT_TRUE(line.SendRaw(junk));
    for (const Bytes& frame : sent) {
        ASSERT_TRUE(line.SendRaw(frame));
        received.push_back(ReceiveRaw());
    }
    ExpectBoardEnds();

    int badLines = -1;
    std::vector<testsupport::TranscriptEntry> log = testsupport::ReadTranscript(board.TranscriptPath(), &badLines);
    EXPECT_EQ(badLines, 0);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].direction, "RXJUNK");
    EXPECT_EQ(FormatHex(log[0].raw), FormatHex(junk));
    for (size_t i = 0; i < 3; ++i) {
        const testsupport::TranscriptEntry& rx = log[1 + 2 * i];
        const testsupport::TranscriptEntry& tx = log[2 + 2 * i];
        EXPECT_EQ(rx.direction, "RX");
        EXPECT_EQ(FormatHex(rx.raw), FormatHex(sent[i]));
        EXPECT_EQ(tx.direction, "TX");
        EXPECT_EQ(FormatHex(tx.raw), FormatHex(received[i]));
        EXPECT_LE(rx.firstUs, rx.lastUs);
        EXPECT_LE(rx.lastUs, tx.firstUs);
        EXPECT_LE(tx.firstUs, tx.lastUs);
    }
}

TEST(TranscriptLine, ParsesOnlyTheExactForm) {
    testsupport::TranscriptEntry entry;
    ASSERT_TRUE(testsupport::ParseTranscriptLine("TX first=12.000005 last=13.250000 raw=3 7e007e", &entry));
    EXPECT_EQ(entry.direction, "TX");
    EXPECT_EQ(entry.firstUs, 12000005);
    EXPECT_EQ(entry.lastUs, 13250000);
    EXPECT_EQ(FormatHex(entry.raw), "7e007e");
    const char* const WRONG[] = {
        "TX first=12.000005 last=13.250000 raw=2 7e007e",  // count differs
        "TX first=12.00005 last=13.250000 raw=3 7e007e",   // five decimals
        "TX first=12.000005 last=13.250000 raw=3 7E007E",  // uppercase
        "XX first=12.000005 last=13.250000 raw=3 7e007e", "TX first=12.000005  last=13.250000 raw=3 7e007e",
    };
    for (const char* line : WRONG) {
        EXPECT_FALSE(testsupport::ParseTranscriptLine(line, &entry)) << line;
    }
}

}  // namespace
