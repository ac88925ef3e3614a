// The frame codec: reference frames byte for byte, the FCS, stuffing limits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "frame_codec.h"
#include "hex_text.h"
#include "scripted_platform.h"

namespace {
using Bytes = std::vector<uint8_t>;

// One row of the codec's reference table: a builder that writes a frame into the buffer it is
// given and returns its length, the frame it must produce as hex, and the same frame after
// StuffFrame has escaped it.
struct ReferenceFrame {
    const char* name;
    std::function<int(uint8_t*)> build;
    const char* decoded;
    const char* stuffed;
};

// Both special byte values with a plain byte between them, so one payload shows 7e stuffed as 7d
// 5e and 7d as 7d 5d.
const uint8_t PAYLOAD_7E_01_7D[] = {0x7E, 0x01, 0x7D};
const uint8_t PAYLOAD_2A[] = {0x2A};

// Some rows are here for their FCS rather than their body: ack9's FCS starts with 7e and ack181's
// ends with 7d, so stuffing must escape the FCS bytes too, while the two outer flags stay as they
// are.
const ReferenceFrame REFERENCE_FRAMES[] = {
    {"ack1", [](uint8_t* f) { return BuildAckFrame(f, 1); }, "7e 00 04 00 01 36 8e 7e", "7e 00 04 00 01 36 8e 7e"},
    {"ack0", [](uint8_t* f) { return BuildAckFrame(f, 0); }, "7e 00 04 00 00 bf 9f 7e", "7e 00 04 00 00 bf 9f 7e"},
    {"ack9", [](uint8_t* f) { return BuildAckFrame(f, 9); }, "7e 00 04 00 09 7e 02 7e", "7e 00 04 00 09 7d 5e 02 7e"},
    {"ack181", [](uint8_t* f) { return BuildAckFrame(f, 181); }, "7e 00 04 00 b5 99 7d 7e",
     "7e 00 04 00 b5 99 7d 5d 7e"},
    {"write", [](uint8_t* f) { return BuildWriteRequest(f, "1&000000.DAT"); },
     "7e 00 02 31 26 30 30 30 30 30 30 2e 44 41 54 00 21 93 7e",
     "7e 00 02 31 26 30 30 30 30 30 30 2e 44 41 54 00 21 93 7e"},
    {"read1", [](uint8_t* f) { return BuildReadRequest(f, "0&000000.DAT", "120000"); },
     "7e 00 01 30 26 30 30 30 30 30 30 2e 44 41 54 00 31 32 30 30 30 30 00 9d 93 7e",
     "7e 00 01 30 26 30 30 30 30 30 30 2e 44 41 54 00 31 32 30 30 30 30 00 9d 93 7e"},
    {"read2", [](uint8_t* f) { return BuildReadRequest(f, "1&000000.DAT", "069504"); },
     "7e 00 01 31 26 30 30 30 30 30 30 2e 44 41 54 00 30 36 39 35 30 34 00 e1 9b 7e",
     "7e 00 01 31 26 30 30 30 30 30 30 2e 44 41 54 00 30 36 39 35 30 34 00 e1 9b 7e"},
    {"data_7e017d", [](uint8_t* f) { return BuildDataFrame(f, 1, PAYLOAD_7E_01_7D, 3); },
     "7e 00 03 00 01 7e 01 7d cf bd 7e", "7e 00 03 00 01 7d 5e 01 7d 5d cf bd 7e"},
    {"data_2a", [](uint8_t* f) { return BuildDataFrame(f, 1, PAYLOAD_2A, 1); }, "7e 00 03 00 01 2a 3a 7d 7e",
     "7e 00 03 00 01 2a 3a 7d 5d 7e"},
    // Frames only a board sends, or none of the exchange's.
    {"error_resend", [](uint8_t* f) { return BuildErrorFrame(f, 0, "RESEND", true); },
     "7e 00 05 00 00 52 45 53 45 4e 44 00 68 e7 7e", "7e 00 05 00 00 52 45 53 45 4e 44 00 68 e7 7e"},
    {"error_no_nul", [](uint8_t* f) { return BuildErrorFrame(f, 0xFFFF, "NO NUL", false); },
     "7e 00 05 ff ff 4e 4f 20 4e 55 4c 58 41 7e", "7e 00 05 ff ff 4e 4f 20 4e 55 4c 58 41 7e"},
    {"command0104", [](uint8_t* f) { return BuildCommandFrame(f, 0x0104, 2); }, "7e 01 04 00 02 16 a0 7e",
     "7e 01 04 00 02 16 a0 7e"},
};

class ReferenceFrameTest : public testing::TestWithParam<ReferenceFrame> {};

// Builds, stuffs and unstuffs in the one buffer, in place, so each step also shows that the
// in-place growth and shrinking leave the frame whole; the FCS must hold both before stuffing and
// after unstuffing.
TEST_P(ReferenceFrameTest, BuildsStuffsAndDecodesBackByteForByte) {
    const ReferenceFrame& ref = GetParam();
    uint8_t frame[FRAME_BUFFER_SIZE];
    std::memset(frame, 0xCC, sizeof frame);  // builders overwrite whatever was there
    int n = ref.build(frame);
    ASSERT_EQ(FormatHex(Bytes(frame, frame + n), " "), ref.decoded);
    EXPECT_TRUE(CheckFcs(frame, n));

    int s = StuffFrame(frame, n);
    EXPECT_EQ(FormatHex(Bytes(frame, frame + s), " "), ref.stuffed);

    int m = UnstuffFrame(frame, s);
    EXPECT_EQ(FormatHex(Bytes(frame, frame + m), " "), ref.decoded);
    EXPECT_TRUE(CheckFcs(frame, m));
}

// Each case is named by its name field, so a failure reads as, for example,
// Codec/ReferenceFrameTest.BuildsStuffsAndDecodesBackByteForByte/ack9.
INSTANTIATE_TEST_SUITE_P(Codec, ReferenceFrameTest, testing::ValuesIn(REFERENCE_FRAMES),
                         [](const auto& info) { return std::string(info.param.name); });

// Rebuilds every table entry bit by bit from the reflected polynomial 0x8408, then checks the FCS
// over the nine ASCII digits and over no bytes at all.
TEST(Fcs, TableFollowsItsDefinitionAndCheckValuesHold) {
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int step = 0; step < 8; ++step) {
            // For i = 1: the first step gives 0x8408, three even steps give 0x1081, an odd step
            // gives 0x8C48, and three more give 0x1189.
            v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
        }
        ASSERT_EQ(FCS_TABLE[i], v) << "entry " << i;
    }
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // With no bytes the running value stays 0xFFFF, and the final complement turns it into 0; this
    // is why two zero FCS bytes pass in ShortFrames.
    EXPECT_EQ(UpdateFcs(0xFFFF, digits, 9) ^ 0xFFFF, 0x906E);
    EXPECT_EQ(UpdateFcs(0xFFFF, digits, 0) ^ 0xFFFF, 0x0000);
}

// Positions 1 to n-2 cover the command, block, payload and FCS. Flipping one bit at a time, and
// restoring it afterwards, shows that any single-bit error is caught.
TEST(Fcs, EveryFlippedBitBetweenTheFlagsFails) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    const uint8_t payload[] = {0x10, 0x90, 0x7E, 0x7D, 0x00, 0xFF};
    int n = BuildDataFrame(frame, 34, payload, sizeof payload);
    for (int i = 1; i <= n - 2; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            frame[i] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(CheckFcs(frame, n)) << "byte " << i << " bit " << bit;
            frame[i] ^= static_cast<uint8_t>(1 << bit);
        }
    }
    // The flag positions are never looked at.
    frame[0] = 0x00;
    frame[n - 1] = 0x5E;
    EXPECT_TRUE(CheckFcs(frame, n));
}

// CheckFcs goes by the length it is given, not by the buffer. Frames under four bytes fail, and
// two FCS bytes of zero with nothing before them pass, whatever the flag bytes hold.
TEST(Fcs, ShortFrames) {
    struct Case {
        const char* bytes;
        bool passes;
    } cases[] = {
        {"", false},           {"7e", false},         {"7e 7e", false},       {"7e 00 7e", false},
        {"7e 00 00 7e", true}, {"00 00 00 00", true}, {"7e 00 01 7e", false}, {"7e 01 00 7e", false},
    };
    for (const Case& c : cases) {
        Bytes frame = ParseHex(c.bytes);
        frame.resize(FRAME_BUFFER_SIZE);
        // The size is parsed again because the vector was padded to FRAME_BUFFER_SIZE only so that
        // CheckFcs has memory behind it.
        EXPECT_EQ(CheckFcs(frame.data(), static_cast<int>(ParseHex(c.bytes).size())), c.passes) << c.bytes;
    }
}

// An escape is 7d followed by the byte xor 0x20. Stuffing skips the first and last byte whatever
// they hold.
TEST(Stuffing, EdgeCases) {
    struct Case {
        const char* in;
        const char* out;
    } stuffing[] = {
        {"7d 7e 7d", "7d 7d 5e 7d"},  // the two ends are never escaped
        {"7e 7e", "7e 7e"},
        {"7e 41 7e", "7e 41 7e"},
    };
    for (const Case& c : stuffing) {
        Bytes frame = ParseHex(c.in);
        frame.resize(FRAME_BUFFER_SIZE);
        int s = StuffFrame(frame.data(), static_cast<int>(ParseHex(c.in).size()));
        EXPECT_EQ(FormatHex(Bytes(frame.begin(), frame.begin() + s), " "), c.out) << c.in;
    }
    // Unstuffing xors the byte after any 7d with 0x20, even a plain one (41 becomes 61), and it
    // never treats a 7e as the end of the frame.
    Case unstuffing[] = {
        {"7e 7d 7d 7e", "7e 5d 7e"},
        {"7e 7d 41 7e", "7e 61 7e"},
        {"7e 01 7e 02 7e", "7e 01 7e 02 7e"},  // an unescaped flag inside is data
        {"7e 00 04 00 01 36 8e 7d 7e", "7e 00 04 00 01 36 8e 5e"},
        {"7e 00 7d", "7e 00"},  // a trailing escape reads nothing past the end
    };
    for (const Case& c : unstuffing) {
        Bytes frame = ParseHex(c.in);
        // The 0xAA padding would show up in the output if a trailing escape read past the given
        // length.
        frame.resize(FRAME_BUFFER_SIZE, 0xAA);
        int m = UnstuffFrame(frame.data(), static_cast<int>(ParseHex(c.in).size()));
        EXPECT_EQ(FormatHex(Bytes(frame.begin(), frame.begin() + m), " "), c.out) << c.in;
    }
    // The escaped closing flag leaves a frame that passes as the ACK of block 1.
    Bytes ack = ParseHex("7e 00 04 00 01 36 8e 7d 7e");
    ack.resize(FRAME_BUFFER_SIZE);
    EXPECT_TRUE(CheckFcs(ack.data(), UnstuffFrame(ack.data(), 9)));
    // A zero length returns 0 and writes nothing.
    uint8_t untouched[FRAME_BUFFER_SIZE] = {1, 2, 3};
    EXPECT_EQ(StuffFrame(untouched, 0), 0);
    EXPECT_EQ(untouched[0], 1);
}

// Seeded, so every run tests the same 200 payloads, with lengths from 0 to BLOCK_SIZE and the
// round number as block number.
TEST(Stuffing, RoundTripKeepsEveryByteValue) {
    std::mt19937 random(7);
    uint8_t frame[FRAME_BUFFER_SIZE];
    for (int round = 0; round < 200; ++round) {
        int p = static_cast<int>(random() % (BLOCK_SIZE + 1));
        Bytes payload(static_cast<size_t>(p));
        for (auto& b : payload) {
            // Weighted towards the two special values.
            unsigned r = random() % 8;
            b = r == 0 ? 0x7E : r == 1 ? 0x7D : static_cast<uint8_t>(random());
        }
        int n = BuildDataFrame(frame, static_cast<uint16_t>(round), payload.data(), p);
        Bytes decoded(frame, frame + n);
        int escaped = 0;
        // Counts the special bytes between the flags. Each one adds exactly one byte when stuffed,
        // so s must be n plus this count.
        for (int i = 1; i <= n - 2; ++i) {
            escaped += decoded[i] == 0x7E || decoded[i] == 0x7D;
        }
        int s = StuffFrame(frame, n);
        ASSERT_EQ(s, n + escaped);
        for (int i = 1; i < s - 1; ++i) {
            ASSERT_NE(frame[i], FLAG_BYTE) << "flag inside the stuffed frame at " << i;
        }
        int m = UnstuffFrame(frame, s);
        ASSERT_EQ(Bytes(frame, frame + m), decoded);
        ASSERT_TRUE(CheckFcs(frame, m));
    }
}

// The array has 16 spare bytes, so a write at or past FRAME_BUFFER_SIZE shows up as a change.
TEST(Stuffing, FrameBufferLimit) {
    uint8_t frame[FRAME_BUFFER_SIZE + 16];
    uint8_t payload[BLOCK_SIZE] = {};
    // Block 2 of zeros: the FCS holds 7d and is escaped.
    int n = BuildDataFrame(frame, 2, payload, BLOCK_SIZE);
    // The full frame is BLOCK_SIZE + 8 bytes; the 1016 + 8 payload bytes below make that 1032. Its
    // one escaped FCS byte makes 1033.
    EXPECT_EQ(frame[n - 3], 0x7D);
    EXPECT_EQ(frame[n - 2], 0x62);
    EXPECT_EQ(StuffFrame(frame, n), 1033);

    // 1016 escaped bytes and 8 zeros fill the buffer exactly.
    std::memset(payload, 0x7D, 1016);
    std::memset(payload + 1016, 0x00, 8);
    n = BuildDataFrame(frame, 1, payload, BLOCK_SIZE);
    // 1032 + 1016 escapes = 2048, the buffer's whole size.
    EXPECT_EQ(StuffFrame(frame, n), FRAME_BUFFER_SIZE);

    // One more escaped byte does not fit: refused whole, nothing written.
    payload[1016] = 0x7E;
    n = BuildDataFrame(frame, 1, payload, BLOCK_SIZE);
    // A sentinel just past the buffer, so the comparison below also proves nothing was written
    // beyond it.
    frame[FRAME_BUFFER_SIZE] = 0xEE;
    Bytes before(frame, frame + sizeof frame);
    EXPECT_EQ(StuffFrame(frame, n), 0);
    EXPECT_EQ(Bytes(frame, frame + sizeof frame), before);
}

// A text longer than a frame holds is cut, never written past the buffer,
// and the frame still ends with its NUL, FCS and flag.
TEST(ErrorBuilder, CutsAnOverlongTextToTheBuffer) {
    const std::string text(3 * FRAME_BUFFER_SIZE, 'T');
    uint8_t buffer[FRAME_BUFFER_SIZE + 16];
    std::memset(buffer, 0xCC, sizeof buffer);
    int n = BuildErrorFrame(buffer, 7, text.c_str(), true);
    EXPECT_EQ(n, FRAME_BUFFER_SIZE);
    EXPECT_EQ(buffer[n - 1], FLAG_BYTE);
    EXPECT_TRUE(CheckFcs(buffer, n));
    int length = -1;
    GetErrorText(buffer, n, &length);
    EXPECT_EQ(length, FRAME_BUFFER_SIZE - 9);
    for (size_t i = FRAME_BUFFER_SIZE; i < sizeof buffer; ++i) {
        ASSERT_EQ(buffer[i], 0xCC) << "written past the buffer at " << i;
    }
}

// Command and block number are read big-endian from bytes 1-2 and 3-4; 01 03 gives 0x0103 and ff
// fe gives 65534. The unpadded vector shows that GetBlockNumber reads no further than byte 4.
TEST(Readers, FieldsOfDecodedFrames) {
    Bytes frame = ParseHex("7e 01 03 00 09 00 00 7e");
    frame.resize(FRAME_BUFFER_SIZE);
    EXPECT_EQ(GetFrameCommand(frame.data()), 0x0103);
    EXPECT_EQ(GetBlockNumber(frame.data()), 9);

    Bytes big = ParseHex("7e 00 03 ff fe 00 00 7e");
    EXPECT_EQ(GetBlockNumber(big.data()), 65534);

    int p = -1;
    uint8_t data[FRAME_BUFFER_SIZE];
    const uint8_t payload[] = {1, 2, 3};
    int n = BuildDataFrame(data, 5, payload, 3);
    // The payload begins after the flag, command and block, at offset 5; its length is the frame
    // less those 5 bytes and the FCS and closing flag.
    EXPECT_EQ(GetDataPayload(data, n, &p), data + 5);
    EXPECT_EQ(p, 3);

    struct Case {
        const char* frame;
        const char* text;
    } errors[] = {
        {"7e 00 05 00 00 4f 4b 00 aa bb 7e", "OK"},
        {"7e 00 05 00 00 00 aa bb 7e", ""},
        {"7e 00 05 00 00 4e 47 aa bb 7e", "NG"},  // no NUL: the text stops at the FCS
        {"7e 00 05 00 7e", ""},
    };
    for (const Case& c : errors) {
        Bytes e = ParseHex(c.frame);
        int length = -1;
        const uint8_t* text = GetErrorText(e.data(), static_cast<int>(e.size()), &length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)), c.text) << c.frame;
    }
}
TEST(Readers, RequestFields) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    ASSERT_EQ(BuildReadRequest(frame, "0&000000.DAT", "120000"), READ_REQUEST_LENGTH);
    // Each field is compared together with its terminating NUL, which the reference frames show
    // after the name and after the size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetRequestName(frame)), NAME_FIELD_LENGTH + 1),
              std::string("0&000000.DAT", NAME_FIELD_LENGTH + 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetRequestSize(frame)), SIZE_FIELD_LENGTH + 1),
              std::string("120000", SIZE_FIELD_LENGTH + 1));
    ASSERT_EQ(BuildWriteRequest(frame, "1&000000.DAT"), WRITE_REQUEST_LENGTH);
    EXPECT_EQ(std::memcmp(GetRequestName(frame), "1&000000.DAT", NAME_FIELD_LENGTH), 0);
}

// The frames only a faulty board sends, and what it does to a built frame.
TEST(FaultFrames, ShortFramesRenumberingAndASpoiltFcs) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    // The short data frame carries only the low byte of 0x0102 as its block, followed by a valid
    // FCS; BuildShortFrame writes the same head with no FCS at all.
    int n = BuildShortDataFrame(frame, 0x0102);
    EXPECT_EQ(FormatHex(Bytes(frame, frame + n), " "), "7e 00 03 02 b6 cf 7e");
    EXPECT_TRUE(CheckFcs(frame, n));
    n = BuildShortFrame(frame, 0x0102);
    EXPECT_EQ(FormatHex(Bytes(frame, frame + n), " "), "7e 00 03 02 7e");

    n = BuildAckFrame(frame, 1);
    // SetBlockNumber also recomputes the FCS, so the result equals a freshly built ACK 2. SpoilFcs
    // breaks only the FCS and leaves the block number as it was.
    SetBlockNumber(frame, n, 2);
    uint8_t ack2[FRAME_BUFFER_SIZE];
    BuildAckFrame(ack2, 2);
    EXPECT_EQ(Bytes(frame, frame + n), Bytes(ack2, ack2 + n));
    SpoilFcs(frame, n);
    EXPECT_FALSE(CheckFcs(frame, n));
    EXPECT_EQ(GetBlockNumber(frame), 2);
}

// DATA is described by its payload count and the other kinds by their frame length. The control
// byte 0x01 in the error text is shown as '?'.
TEST(FrameWords, EveryKindOfFrame) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    const uint8_t payload[] = {1, 2, 3};
    struct Case {
        std::function<int(uint8_t*)> build;
        const char* words;
    } cases[] = {
        {[](uint8_t* f) { return BuildAckFrame(f, 3); }, "ACK block 3 (8 bytes)"},
        {[&](uint8_t* f) { return BuildDataFrame(f, 14, payload, 3); }, "DATA block 14, 3 payload bytes"},
        {[](uint8_t* f) { return BuildErrorFrame(f, 0, "FCS NG", true); }, "ERROR block 0 \"FCS NG\" (15 bytes)"},
        {[](uint8_t* f) {
             return BuildErrorFrame(f, 7,
                                    "A\x01"
                                    "B",
                                    false);
         },
         "ERROR block 7 \"A?B\" (11 bytes)"},
        {[](uint8_t* f) { return BuildWriteRequest(f, "1&000000.DAT"); }, "WRITE \"1&000000.DAT\" (19 bytes)"},
        {[](uint8_t* f) { return BuildReadRequest(f, "0&000000.DAT", "120000"); }, "READ \"0&000000.DAT\" (26 bytes)"},
        {[](uint8_t* f) { return BuildCommandFrame(f, 0x0104, 2); }, "command 0x0104 (8 bytes)"},
    };
    for (const Case& c : cases) {
        int n = c.build(frame);
        char words[160];
        EXPECT_STREQ(DescribeFrame(frame, n, words, sizeof words), c.words);
    }
    // A request too short to hold its name is named by nothing.
    uint8_t request[FRAME_BUFFER_SIZE];
    BuildWriteRequest(request, "1&000000.DAT");
    char words[160];
    // Eight bytes is the write request cut off before its name field, so the name comes out empty.
    EXPECT_STREQ(DescribeFrame(request, 8, words, sizeof words), "WRITE \"\" (8 bytes)");
}
}  // namespace

// The simulated board stuffs and unstuffs frames of several lines from
// threads of one process: each thread's frames stay its own.
TEST(FrameCodec, StuffsAndUnstuffsOnSeveralThreadsAtOnce) {
    // Each thread keeps its own 200-byte buffer, with every third byte 0x7E and the first and last
    // left as ends. Any mismatch could only come from state shared between calls. Mismatches are
    // counted and checked only after join.
    constexpr int ROUNDS = 100000;
    auto roundTrips = [](uint8_t seed, int* wrong) {
        std::vector<uint8_t> decoded(200);
        for (size_t i = 0; i < decoded.size(); ++i) {
            // seed + i wraps modulo 256 in the cast, so the two seeds give different bytes
            // throughout.
            decoded[i] = static_cast<uint8_t>(i % 3 == 0 ? 0x7E : seed + i);  // a third of them escaped
        }
        uint8_t frame[FRAME_BUFFER_SIZE];
        for (int r = 0; r < ROUNDS; ++r) {
            std::memcpy(frame, decoded.data(), decoded.size());
            int m = StuffFrame(frame, static_cast<int>(decoded.size()));
            int n = UnstuffFrame(frame, m);
            if (n != static_cast<int>(decoded.size()) || std::memcmp(frame, decoded.data(), decoded.size()) != 0) {
                ++*wrong;
            }
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread other(roundTrips, 0x10, &wrongB);
    roundTrips(0x80, &wrongA);
    other.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}
