// The board's side of a READ exchange: DATA blocks 1, 2, ... of 1024 bytes,
// each after the ACK of the one before, the last one shorter.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

// One read case: the stored file's length, the --serve-bytes value, and the length the board must
// serve.
struct ServedFile {
    size_t fileLength;
    long serveBytes;  // -1: no --serve-bytes
    // Either the file length or, when --serve-bytes is given, that value.
    size_t servedLength;
};

void PrintTo(const ServedFile& c, std::ostream* os) {
    *os << c.fileLength << " bytes, --serve-bytes " << c.serveBytes;
}

class ReadLengthTest : public BoardRulesTest, public ::testing::WithParamInterface<ServedFile> {};

TEST_P(ReadLengthTest, ServesBlocksUntilAShortOne) {
    const ServedFile& c = GetParam();
    const Bytes file = Pattern(c.fileLength, 7);
    PutStoreFile(PART1_NAME, file);
    // The second argument passes --serve-bytes; -1 leaves it off.
    ASSERT_NO_FATAL_FAILURE(StartBoard({}, c.serveBytes));
    // Bytes beyond the file, when asked to serve more, are zeros.
    Bytes served = file;
    // resize cuts the expected bytes down (3000 to 1500) or pads them with zeros (1500 to 2100).
    served.resize(c.servedLength, 0x00);

    // The size text does not change what is served.
    Send(ReadRequest(PART1_NAME, "120000"));
    // One frame per full block plus a final short one: a length that is a multiple of 1024 ends
    // with an empty DATA frame, so 2048 gives 3 frames and 0 gives 1.
    const size_t blocks = c.servedLength / BLOCK_SIZE + 1;
    for (size_t k = 1; k <= blocks; ++k) {
        size_t offset = (k - 1) * BLOCK_SIZE;
        // Every frame but the last holds a full block; e.g. 1500 gives 1024 then 476.
        size_t p = std::min<size_t>(BLOCK_SIZE, c.servedLength - offset);
        Expect(DataFrame(static_cast<uint16_t>(k), Slice(served, offset, p)));
        // Only full blocks are ACKed; the short last frame ends the read with nothing more from
        // the tool.
        if (p == BLOCK_SIZE) {
            Send(AckFrame(static_cast<uint16_t>(k)));
        }
    }
    // After the short frame the board sends nothing more.
    ExpectQuiet();
    EXPECT_EQ(EndedSessions(), 1);
    ASSERT_EQ(Sessions().size(), 1u);
    EXPECT_EQ(Sessions()[0].kind, READ_SESSION);
    EXPECT_STREQ(Sessions()[0].sizeText, "120000");
    EXPECT_NE(Report().find("size \"120000\": sent " + std::to_string(c.servedLength) + " bytes in " +
                            std::to_string(blocks) + " DATA frames"),
              std::string::npos)
        << Report();
}

// Cover empty, one byte, just under, at and twice a block, a large file, serving less or more than
// the file, and serving zero bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadLengthTest,
                         ::testing::Values(ServedFile{0, -1, 0}, ServedFile{1, -1, 1}, ServedFile{1023, -1, 1023},
                                           ServedFile{1024, -1, 1024}, ServedFile{2048, -1, 2048},
                                           ServedFile{120000, -1, 120000}, ServedFile{3000, 1500, 1500},
                                           ServedFile{1500, 2100, 2100}, ServedFile{1500, 0, 0}));

// Requests the board refuses before serving anything.
struct RefusedRead {
    const char* name;
    // An empty file here stands for no file in the store, so an empty stored file cannot be a
    // case.
    Bytes file;  // empty: no file in the store
    Bytes answer;
};

void PrintTo(const RefusedRead& c, std::ostream* os) {
    *os << c.name;
}

class RefusedReadTest : public BoardRulesTest, public ::testing::WithParamInterface<RefusedRead> {};

TEST_P(RefusedReadTest, IsAnsweredWithAnError) {
    if (!GetParam().file.empty()) {
        PutStoreFile(PART1_NAME, GetParam().file);
    }
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(ReadRequest(PART1_NAME, "120000"));
    Expect(GetParam().answer);
    ExpectQuiet();
    EXPECT_EQ(EndedSessions(), 1);
}

// One byte over 1 MiB is refused; both refusals carry block number 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Files, RefusedReadTest,
                         ::testing::Values(RefusedRead{"MissingFile", {}, ErrorFrame(0xFFFF, "FILE NOT FOUND")},
                                           RefusedRead{"OverTheBoardsCapacity", Bytes(1024 * 1024 + 1, 0x11),
                                                       ErrorFrame(0xFFFF, "FILE TOO LARGE")}),
                         [](const ::testing::TestParamInfo<RefusedRead>& info) { return info.param.name; });

// While DATA k awaits its ACK, anything else ends the read with an ERROR.
struct RefusedAck {
    const char* name;
    Bytes frame;
    Bytes answer;
};

void PrintTo(const RefusedAck& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAckTest : public BoardRulesTest, public ::testing::WithParamInterface<RefusedAck> {};

// 3000 bytes, so DATA 1 is full and the board waits for ACK 1.
TEST_P(RefusedAckTest, EndsTheReadWithAnError) {
    const Bytes file = Pattern(3000, 8);
    PutStoreFile(PART1_NAME, file);
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(ReadRequest(PART1_NAME, "120000"));
    Expect(DataFrame(1, Slice(file, 0, BLOCK_SIZE)));
    Send(GetParam().frame);
    Expect(GetParam().answer);
    // The refusal itself ends the session.
    EXPECT_EQ(EndedSessions(), 1);
    // The session is over: a late ACK is no step of it.
    Send(AckFrame(1));
    // Outside any session an ACK is answered with block 0xFFFF.
    Expect(ErrorFrame(0xFFFF, "NO SESSION"));
}

// An ACK of the wrong block, or a DATA frame from the reader, is refused naming block 1; a frame
// with a bad FCS is refused with block 0.
INSTANTIATE_TEST_SUITE_P(Frames, RefusedAckTest,
                         ::testing::Values(RefusedAck{"AckAhead", AckFrame(2), ErrorFrame(1, "BLOCK NO. NG")},
                                           RefusedAck{"AckZero", AckFrame(0), ErrorFrame(1, "BLOCK NO. NG")},
                                           RefusedAck{"DataFromReader", DataFrame(1, {1}), ErrorFrame(1, "COMMAND NG")},
                                           RefusedAck{"BadFcs", WithBadFcs(AckFrame(1)), ErrorFrame(0, "FCS NG")}),
                         [](const ::testing::TestParamInfo<RefusedAck>& info) { return info.param.name; });

}  // namespace
