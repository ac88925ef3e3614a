// The write exchange over a scripted board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm_port.h"
#include "console_lines.h"
#include "console_texts.h"
#include "image_part.h"
#include "image_writer.h"
#include "hex_text.h"
#include "scripted_platform.h"
#include "shift_jis.h"
#include "test_frames.h"
#include "writer_texts.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The stuffed DATA frame of image part 2's block k, as the writer must send it.
Bytes DataFrameOfBlock(int k) {
    // The expected frame is built from the same block source the writer uses, so the test pins
    // framing, numbering and order rather than content.
    ImageBlock block;
    EXPECT_TRUE(GetImageBlock(IMAGE_PART2, k, &block));
    return Stuffed(DataFrame(static_cast<uint16_t>(k), Bytes(block.bytes, block.bytes + block.length)));
}

Bytes StuffedWriteRequest() {
    return Stuffed(WriteRequest("1&000000.DAT"));
}

class ImageWriterTest : public testing::Test {
protected:
    void SetUp() override { ResetScript(); }
    void Board(const Bytes& frame) { Script.input.push_back(frame); }
    // Queues one ACK per read for blocks from..last inclusive. AckUpTo(4) queues ACKs 0 to 4, five
    // frames; a last of -1 queues nothing, as for a board that has acknowledged nothing.
    void AckUpTo(int last, int from = 0) {
        for (int k = from; k <= last; ++k) {
            Board(Stuffed(AckFrame(static_cast<uint16_t>(k))));
        }
    }
};

// ACK 0 answers the WRITE request and ACKs 1 to 68 answer the 68 data blocks, giving 69 writes and
// 69 ACK lines.
TEST_F(ImageWriterTest, WholeRunSends69FramesAndPrints69AckLines) {
    AckUpTo(68);
    EXPECT_TRUE(WriteImagePart());
    ASSERT_EQ(Script.writes.size(), 69u);
    EXPECT_EQ(Script.writes[0], StuffedWriteRequest());
    for (int k = 1; k <= 68; ++k) {
        ASSERT_EQ(Script.writes[static_cast<size_t>(k)], DataFrameOfBlock(k)) << "block " << k;
    }
    std::string expected;
    for (int k = 0; k <= 68; ++k) {
        expected += AckLine(static_cast<uint16_t>(k));
    }
    EXPECT_EQ(Script.console, expected);
    // Two dumps are checked in full: ACK 9 and ACK 68, whose block numbers show as 00 09 and 00
    // 44.
    EXPECT_NE(Script.console.find("ACK --> 7e 00 04 00 09 7e 02 7e \n"), std::string::npos);
    EXPECT_NE(Script.console.find("ACK --> 7e 00 04 00 44 9f 9b 7e \n"), std::string::npos);
    EXPECT_TRUE(Script.input.empty());
}

TEST_F(ImageWriterTest, ErrorWithBlockZeroResendsTheSameBytesEachTime) {
    Board(Stuffed(ErrorFrame(0, "BUSY")));  // in answer to the request
    AckUpTo(4);
    Board(Stuffed(ErrorFrame(0, "FCS NG")));
    Board(Stuffed(ErrorFrame(0, "FCS NG")));
    AckUpTo(68, 5);
    EXPECT_TRUE(WriteImagePart());
    // writes[0] is the request, and the BUSY error brings writes[1], the same request again. ACKs
    // 0 to 4 bring blocks 1 to 5 in writes[2] to [6]. Each FCS NG sends block 5 again, in [7] and
    // [8], and ACK 5 brings block 6 in [9]. That is 69 writes plus three resends.
    ASSERT_EQ(Script.writes.size(), 72u);
    EXPECT_EQ(Script.writes[1], StuffedWriteRequest());
    EXPECT_EQ(Script.writes[7], DataFrameOfBlock(5));
    EXPECT_EQ(Script.writes[8], DataFrameOfBlock(5));
    EXPECT_EQ(Script.writes[9], DataFrameOfBlock(6));
    std::string start = CpuErrorLine("BUSY") + MSG_RESENDING + AckLine(0);
    EXPECT_EQ(Script.console.substr(0, start.size()), start);
    std::string middle = AckLine(4) + CpuErrorLine("FCS NG") + MSG_RESENDING + CpuErrorLine("FCS NG") + MSG_RESENDING +
                         AckLine(5) + AckLine(6);
    EXPECT_NE(Script.console.find(middle), std::string::npos);
}

TEST_F(ImageWriterTest, LastBlockCanBeResentToo) {
    AckUpTo(67);
    Board(Stuffed(ErrorFrame(0, "AGAIN")));
    Board(Stuffed(AckFrame(68)));
    EXPECT_TRUE(WriteImagePart());
    // ACKs 0 to 67 bring blocks 1 to 68 in writes[1] to [68]; the ERROR sends block 68 again in
    // writes[69], and ACK 68 ends the run.
    ASSERT_EQ(Script.writes.size(), 70u);
    EXPECT_EQ(Script.writes[69], DataFrameOfBlock(68));
    EXPECT_EQ(Script.writes[68], DataFrameOfBlock(68));
}

TEST_F(ImageWriterTest, OtherCommandsAreIgnored) {
    AckUpTo(3);
    Board(Stuffed(DataFrame(4, {0x41})));
    Board(Stuffed(CommandFrame(0x0001, 4)));
    Board(Stuffed(CommandFrame(0x0104, 4)));
    AckUpTo(68, 4);
    EXPECT_TRUE(WriteImagePart());
    // The DATA frame and commands 0x0001 and 0x0104, each carrying block 4, get no write in
    // answer, so the count stays at the plain run's 69.
    EXPECT_EQ(Script.writes.size(), 69u);
}

TEST_F(ImageWriterTest, FramesThatArriveTogetherAreTakenOneByOne) {
    // A frame of another command and the ACK in one read, then the ACK of
    // block 5 with the board's request for a resend right behind it.
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    AckUpTo(3);
    Board(join(Stuffed(CommandFrame(0x0104, 4)), Stuffed(AckFrame(4))));
    Board(join(Stuffed(AckFrame(5)), Stuffed(ErrorFrame(0, "RESEND"))));
    AckUpTo(68, 6);
    EXPECT_TRUE(WriteImagePart());
    EXPECT_NE(Script.console.find(AckLine(4) + AckLine(5) + CpuErrorLine("RESEND") + MSG_RESENDING + AckLine(6)),
              std::string::npos);
    // ACK 3 brought block 4 in writes[4], ACK 4 block 5 in [5], ACK 5 block 6 in [6], and the
    // ERROR behind it block 6 again in [7].
    ASSERT_EQ(Script.writes.size(), 70u);
    EXPECT_EQ(Script.writes[6], Script.writes[7]);  // block 6, sent again
}

TEST_F(ImageWriterTest, AnAckLongerThanEightBytesIsShownWhole) {
    for (int n : {10, 1500}) {
        ResetScript();
        // An ACK of block 0, n bytes long: bytes 5 up to n - 4 are 0xAB, the closing flag sits at
        // n - 1, and the two bytes before it are left for AppendFcs.
        uint8_t decoded[FRAME_BUFFER_SIZE] = {0x7E, 0x00, 0x04, 0x00, 0x00};
        std::fill(decoded + 5, decoded + n - 3, 0xAB);
        decoded[n - 1] = 0x7E;
        AppendFcs(decoded, n);
        std::string line = "ACK --> " + ConsoleHex(decoded, n) + "\n";
        Board(Stuffed(Bytes(decoded, decoded + n)));
        AckUpTo(68, 1);
        EXPECT_TRUE(WriteImagePart());
        // The console must start with the whole n-byte dump, not a cut one.
        EXPECT_EQ(Script.console.substr(0, line.size()), line) << n << "-byte ACK";
    }
}

struct FailureCase {
    const char* name;
    std::vector<Bytes> board;  // after the ACKs of blocks 0..acked
    int acked;
    std::string lastLine;
    size_t writes;
};

class WriterFailureTest : public ImageWriterTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailureTest, EndsWithItsLineAndSendsNothingMore) {
    const FailureCase& c = GetParam();
    // acked -1 queues no ACK, so the board's first answer is the case's own frame.
    AckUpTo(c.acked);
    for (const Bytes& frame : c.board) {
        Board(frame);
    }
    EXPECT_FALSE(WriteImagePart());
    // The writes are the request plus blocks 1 to acked + 1, so acked 4 gives 6, and nothing
    // follows the failing answer. RepeatedAck shows that a second ACK 4 ends the run instead of
    // being skipped.
    EXPECT_EQ(Script.writes.size(), c.writes);
    ASSERT_GE(Script.console.size(), c.lastLine.size());
    EXPECT_EQ(Script.console.substr(Script.console.size() - c.lastLine.size()), c.lastLine);
    // These cases expect no ERROR here to be taken as a resend request; only the ERRORs numbered 0
    // in the tests above bring one.
    EXPECT_EQ(Script.console.find(MSG_RESENDING), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WriterFailureTest,
    testing::Values(
        FailureCase{"AckOfBlock1ForTheRequest", {Stuffed(AckFrame(1))}, -1, MSG_BLOCK_NO_ERROR, 1},
        FailureCase{"RepeatedAck", {Stuffed(AckFrame(4))}, 4, AckLine(4) + MSG_BLOCK_NO_ERROR, 6},
        // After ACK 6 the writer has sent block 7: one ERROR carries another
        // non-zero number, one the block the writer counts.
        FailureCase{"ErrorWithOtherNumber", {Stuffed(ErrorFrame(12, "DISK FULL"))}, 6, CpuErrorLine("DISK FULL"), 8},
        FailureCase{"ErrorNumberedLikeTheCounter", {Stuffed(ErrorFrame(7, "X"))}, 6, CpuErrorLine("X"), 8},
        FailureCase{"ErrorTextWithoutNul", {Stuffed(ErrorFrame(3, "NO NUL", false))}, 2, CpuErrorLine("NO NUL"), 4},
        FailureCase{"BadFcs", {Stuffed(WithBadFcs(AckFrame(5)))}, 4, AckLine(4) + MSG_CRC_ERROR, 6},
        FailureCase{"BadFcsOnTheLastAnswer", {Stuffed(WithBadFcs(AckFrame(68)))}, 67, MSG_CRC_ERROR, 69}),
    [](const auto& info) { return std::string(info.param.name); });

// A decoded frame of the flags, the inner bytes and a sound FCS, shorter than
// 8 bytes; every inner byte goes out escaped, so that on the line it is long
// enough to be gathered as a whole frame.
Bytes ShortFrame(const Bytes& inner) {
    // n counts the two flags and the two check bytes around the inner ones. Inner {0x00, 0x04}
    // gives n = 6, and escaping the four bytes between the flags makes it 10 bytes on the line.
    uint8_t decoded[FRAME_BUFFER_SIZE] = {FLAG_BYTE};
    int n = static_cast<int>(inner.size()) + 4;
    std::copy(inner.begin(), inner.end(), decoded + 1);
    decoded[n - 1] = FLAG_BYTE;
    AppendFcs(decoded, n);
    Bytes raw{FLAG_BYTE};
    for (int i = 1; i < n - 1; ++i) {
        raw.push_back(ESCAPE_BYTE);
        raw.push_back(decoded[i] ^ ESCAPE_XOR);
    }
    raw.push_back(FLAG_BYTE);
    return raw;
}

TEST_F(ImageWriterTest, FramesShorterThanEightBytesAreNoAnswer) {
    // Read as answers, their "block numbers" would be check bytes: the ACK
    // would stop the run with a block number error, the ERROR with the
    // board's text.
    const Bytes shortFrames[] = {ShortFrame({0x00}), ShortFrame({0x00, 0x04}), ShortFrame({0x00, 0x05, 0x01})};
    // These frames have decoded lengths of 5, 6 and 7. Each sits between ACK 3 and ACK 4 and must
    // leave the plain 69-write run unchanged.
    for (const Bytes& frame : shortFrames) {
        ResetScript();
        AckUpTo(3);
        Board(frame);
        AckUpTo(68, 4);
        EXPECT_TRUE(WriteImagePart()) << FormatHex(frame, " ");
        std::string expected;
        for (int k = 0; k <= 68; ++k) {
            expected += AckLine(static_cast<uint16_t>(k));
        }
        EXPECT_EQ(Script.console, expected);
        EXPECT_EQ(Script.writes.size(), 69u);
    }
}

struct LineFailure {
    const char* name;
    int acked;                 // the board acknowledges blocks 0..acked
    std::vector<Bytes> board;  // then sends these
    Gone gone;                 // then the device goes, or not
    int shortWrite;            // the write that puts only half its bytes
    std::string ending;
    size_t writes;
};

class WriterLineFailureTest : public ImageWriterTest, public testing::WithParamInterface<LineFailure> {};

TEST_P(WriterLineFailureTest, EndsWithThePortErrorLine) {
    const LineFailure& c = GetParam();
    AckUpTo(c.acked);
    for (const Bytes& frame : c.board) {
        Board(frame);
    }
    // Gone acts only once the queued frames are used up, so the board first acknowledges blocks 0
    // to acked.
    Script.gone = c.gone;
    Script.shortWrite = c.shortWrite;
    EXPECT_FALSE(WriteImagePart());
    EXPECT_EQ(Script.writes.size(), c.writes);
    ASSERT_GE(Script.console.size(), c.ending.size());
    EXPECT_EQ(Script.console.substr(Script.console.size() - c.ending.size()), c.ending);
}

// BlockCutShort sends the request and blocks 1 to 3, and its fourth write is cut. ResendCutShort
// gets ERROR 0 after ACK 2, so its fifth write, block 3 again, is cut, and its console ends with
// the resend line and the port error line. The Gone cases have sent block 5 when the wait finds no
// more answers.
INSTANTIATE_TEST_SUITE_P(
    Ends, WriterLineFailureTest,
    testing::Values(LineFailure{"GoneAwaitingAnAck", 4, {}, Gone::OnQuery, 0, AckLine(4) + MSG_PORT_ERROR, 6},
                    LineFailure{"GoneOnTheRead", 4, {}, Gone::OnRead, 0, AckLine(4) + MSG_PORT_ERROR, 6},
                    LineFailure{"RequestCutShort", -1, {}, Gone::Never, 1, MSG_PORT_ERROR, 1},
                    LineFailure{"BlockCutShort", 2, {}, Gone::Never, 4, AckLine(2) + MSG_PORT_ERROR, 4},
                    LineFailure{"ResendCutShort",
                                2,
                                {Stuffed(ErrorFrame(0, "RESEND"))},
                                Gone::Never,
                                5,
                                std::string(MSG_RESENDING) + MSG_PORT_ERROR,
                                5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageWriterTest, ABlockThatCannotBeStuffedIsNeverSentCut) {
    // 1034 flag bytes make a part of two blocks, and every byte of the first needs escaping. The
    // run must end after ACK 0 with the frame size error line and no cut block written.
    static uint8_t flags[BLOCK_SIZE + 10];
    std::fill(flags, flags + sizeof flags, 0x7E);
    const ImagePart allFlags{"1&000000.DAT", "001034", static_cast<int>(sizeof flags), 0, flags};
    AckUpTo(0);
    EXPECT_FALSE(WritePart(allFlags));
    EXPECT_EQ(Script.writes.size(), 1u);  // the request only
    EXPECT_EQ(Script.console, AckLine(0) + MSG_FRAME_SIZE_ERROR);
}
}  // namespace
