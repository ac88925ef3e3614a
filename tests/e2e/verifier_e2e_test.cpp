// glyphcheck1 and glyphcheck2 for real against the simulated board.
#include <string>
#include <tuple>
#include <vector>

#include "console_texts.h"
#include "e2e_support.h"
#include "frame_codec.h"
#include "verifier_texts.h"

namespace {

// These are the frames a verifier should send: one stuffed read request for the part, then stuffed
// acks numbered 1 to acks. For example, acks = 67 gives 68 frames.
std::vector<Bytes> ReadFrames(const ImagePart& part, int acks) {
    std::vector<Bytes> frames{StuffedReadRequest(part)};
    for (int k = 1; k <= acks; ++k) {
        frames.push_back(StuffedAck(static_cast<uint16_t>(k)));
    }
    return frames;
}

using VerifierTest = ToolsAgainstBoardTest;

TEST_F(VerifierTest, Part2WrittenByTheWriterVerifies) {
    StartBoard();
    // glyphload2 writes part 2 first, so the verifier checks what the writer stored.
    ASSERT_EQ(Run("glyphload2").status, 0);
    ToolRun run = Run("glyphcheck2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, VerifierLines(IMAGE_PART2, PartBytes(IMAGE_PART2)) + VERIFIED_END);
    EXPECT_EQ(CountLines(run.out), 70);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "(READ) DATA COMMAND --> 7e 00 03 00 01 80 00 f0 00 80 00 00 f8 40 40 40 .....\tVERIFY : OK\n");
    EXPECT_EQ(Tail(run.out, 2), VERIFIED_END);
    // FramesFromTool holds both runs. The first 69 frames are the writer's and the rest are the
    // verifier's.
    std::vector<Bytes> sent = FramesFromTool();
    std::vector<Bytes> written(sent.begin(), sent.begin() + 69);
    std::vector<Bytes> read(sent.begin() + 69, sent.end());
    EXPECT_EQ(read, ReadFrames(IMAGE_PART2, 67));
    // read[0] is the request, so read[9] is the stuffed ack for block 9, compared byte by byte.
    EXPECT_EQ(read[9], Bytes({0x7e, 0x00, 0x04, 0x00, 0x09, 0x7d, 0x5e, 0x02, 0x7e}));
}

TEST_F(VerifierTest, FactoryPart1Verifies) {
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
    StartBoard();
    ToolRun run = Run("glyphcheck1");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, VerifierLines(IMAGE_PART1, PartBytes(IMAGE_PART1)) + VERIFIED_END);
    // Part 1 gives 120 lines, against 70 for part 2.
    EXPECT_EQ(CountLines(run.out), 120);
    // Only the first 72 characters of the first data line are compared.
    EXPECT_EQ(run.out.substr(0, 72), "(READ) DATA COMMAND --> 7e 00 03 00 01 00 00 00 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(
        Tail(run.out, 3),
        "(READ) DATA COMMAND --> 7e 00 03 00 76 80 40 a0 90 80 90 90 90 a0 40 80 .....\tVERIFY : OK\n" + VERIFIED_END);
    // Part 1 takes 117 acks, against 67 for part 2.
    EXPECT_EQ(FramesFromTool(), ReadFrames(IMAGE_PART1, 117));
}

// The board started with --factory-part1 needs no file from anyone.
TEST_F(VerifierTest, FactoryPart1FromTheBoardsOptionVerifies) {
    // There is no PutStoreFile here; the board holds part 1 from its option alone.
    StartBoard({"--factory-part1"});
    ToolRun run = Run("glyphcheck1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, VerifierLines(IMAGE_PART1, PartBytes(IMAGE_PART1)) + VERIFIED_END);
}

TEST_F(VerifierTest, UnderAUtf8LocaleTheBannerIsConverted) {
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
    StartBoard();
    ToolRun run = Run("glyphcheck1", "C.UTF-8");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Tail(run.out, 2), "***** 漢字べりファイ : OK *****\n***** Press any key *****\n");
    // Under C.UTF-8, the whole console must equal the C-locale text passed through ToUtf8.
    EXPECT_EQ(run.out, ToUtf8(VerifierLines(IMAGE_PART1, PartBytes(IMAGE_PART1)) + VERIFIED_END));
}

struct StoredFile {
    const char* name;
    const ImagePart* part;
    // The stored file is padded with zeros or cut to this many bytes.
    int size;       // bytes the board serves (zeros past the part)
    // This byte index is XORed with 0x01.
    int changedAt;  // a byte flipped, or -1
};

void PrintTo(const StoredFile& c, std::ostream* os) {
    *os << c.name;
}

class VerdictTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<StoredFile> {};

// Files that differ from the part: the transfer goes on to the board's last
// block, every full block is acknowledged, and the verdict is failure.
TEST_P(VerdictTest, AFileThatIsNotThePartFails) {
    const StoredFile& c = GetParam();
    Bytes file = PartBytes(*c.part);
    // resize both cuts and pads: ShortFile loses 500 bytes, and LongerFile gains 10 zero bytes.
    file.resize(static_cast<size_t>(c.size), 0x00);
    if (c.changedAt >= 0) {
        file[static_cast<size_t>(c.changedAt)] ^= 0x01;
    }
    ASSERT_TRUE(board.PutStoreFile(c.part->fileName, file));
    StartBoard();
    // The part decides the tool: part 1 goes to glyphcheck1 and part 2 to glyphcheck2.
    std::string tool = c.part == &IMAGE_PART1 ? "glyphcheck1" : "glyphcheck2";
    ToolRun run = Run(tool);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, VerifierLines(*c.part, file) + FAILURE_END);
    // One ack is expected per full block served, size / BLOCK_SIZE rounded down. For example,
    // EmptyLastBlock's 117 * BLOCK_SIZE bytes give 117 acks.
    EXPECT_EQ(FramesFromTool(), ReadFrames(*c.part, c.size / BLOCK_SIZE));
}

INSTANTIATE_TEST_SUITE_P(Files, VerdictTest,
                         testing::Values(StoredFile{"OneByteDiffersInBlock5", &IMAGE_PART2, PART2_SIZE, 4 * 1024 + 100},
                                         StoredFile{"ShortFile", &IMAGE_PART2, PART2_SIZE - 500, -1},
                                         StoredFile{"EmptyLastBlock", &IMAGE_PART1, 117 * BLOCK_SIZE, -1},
                                         StoredFile{"FirstBlockOnly", &IMAGE_PART2, 100, -1},
                                         StoredFile{"LongerFile", &IMAGE_PART2, PART2_SIZE + 10, -1},
                                         StoredFile{"BlocksAboveTheCount", &IMAGE_PART2, 70 * BLOCK_SIZE + 10, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifierTest, EmptyLastBlockLineIsClosedWithNg) {
    Bytes file = PartBytes(IMAGE_PART1);
    // Part 1 is cut to 117 blocks, so the board has no data for the last block asked for.
    file.resize(117 * BLOCK_SIZE);
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, file));
    StartBoard();
    ToolRun run = Run("glyphcheck1");
    // That last data line has no bytes and closes with NG before the failure ending.
    EXPECT_EQ(Tail(run.out, 3), "(READ) DATA COMMAND --> VERIFY : NG\n" + FAILURE_END);
}

struct ReadFault {
    const char* name;
    std::vector<std::string> options;
    std::string ending;
    // In every row this equals the frame number in the fault option, so error@6 gives 6 and
    // error0@1 gives 1.
    int framesSent;
};

void PrintTo(const ReadFault& c, std::ostream* os) {
    *os << c.name;
}

// Each row for both verifiers: the same exchange, with part 1 or part 2.
class ReadFaultTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<std::tuple<ReadFault, int>> {};

TEST_P(ReadFaultTest, EndsTheRunAtOnce) {
    const ReadFault& c = std::get<0>(GetParam());
    // The second parameter, 1 or 2, picks both the part stored and the tool run.
    const ImagePart& part = std::get<1>(GetParam()) == 1 ? IMAGE_PART1 : IMAGE_PART2;
    ASSERT_TRUE(board.PutStoreFile(part.fileName, PartBytes(part)));
    StartBoard(c.options);
    ToolRun run = Run(std::get<1>(GetParam()) == 1 ? "glyphcheck1" : "glyphcheck2");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Tail(run.out, 3), c.ending);
    EXPECT_EQ(static_cast<int>(FramesFromTool().size()), c.framesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Board, ReadFaultTest,
    testing::Combine(
        testing::Values(
            ReadFault{"ErrorAnswersTheRequest", {"--fault", "error0@1"}, CpuErrorLine("RESEND") + FAILURE_END, 1},
            ReadFault{"ErrorWithANumber", {"--fault", "error@6"}, CpuErrorLine("FAULT") + FAILURE_END, 6},
            ReadFault{"ErrorTextWithoutNul", {"--fault", "nonul@3"}, CpuErrorLine("NO NUL") + FAILURE_END, 3},
            ReadFault{"AckFromTheBoard", {"--fault", "ack@2"}, MSG_COMMAND_NO_ERROR + FAILURE_END, 2},
            ReadFault{"UnknownCommand", {"--fault", "unknowncmd@4"}, MSG_COMMAND_NO_ERROR + FAILURE_END, 4},
            ReadFault{"CorruptedFcs", {"--fault", "fcs@3"}, MSG_CRC_ERROR + FAILURE_END, 3},
            ReadFault{"WrongBlock", {"--fault", "wrongblock@4"}, MSG_BLOCK_NO_ERROR + FAILURE_END, 4},
            ReadFault{"RepeatOfTheBlockBefore", {"--fault", "repeat@5"}, MSG_BLOCK_NO_ERROR + FAILURE_END, 5},
            ReadFault{"DataFrameTooShort", {"--fault", "shortdata@2"}, MSG_BLOCK_NO_ERROR + FAILURE_END, 2}),
        testing::Values(1, 2)),
    [](const auto& info) {
        // Names join the row and the tool, as in CorruptedFcs_glyphcheck2.
        return std::string(std::get<0>(info.param).name) + "_glyphcheck" + std::to_string(std::get<1>(info.param));
    });

struct DribbledAnswer {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::string ending;
    int framesSent;
};

void PrintTo(const DribbledAnswer& c, std::ostream* os) {
    *os << c.name;
}

class DribbleTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<DribbledAnswer> {};

// The tool waits for a whole block's frame at once; what comes one byte at
// a time, or shorter than a block, is taken all the same.
TEST_P(DribbleTest, AnAnswerOneByteAtATimeIsTakenWhole) {
    const DribbledAnswer& c = GetParam();
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
    StartBoard(c.options);
    ToolRun run = Run("glyphcheck1");
    EXPECT_EQ(run.status, c.status);
    ASSERT_GE(run.out.size(), c.ending.size());
    // The length is asserted first so that substr takes exactly the last ending.size() characters.
    EXPECT_EQ(run.out.substr(run.out.size() - c.ending.size()), c.ending);
    EXPECT_EQ(static_cast<int>(FramesFromTool().size()), c.framesSent);
}

// The first row still passes with 118 frames, the request plus 117 acks. The second row stops
// after its sixth frame with the FAULT error.
INSTANTIATE_TEST_SUITE_P(
    Board, DribbleTest,
    testing::Values(DribbledAnswer{"BlockOneByteAtATime",
                                   {"--fault", "pieces@3", "--piece-bytes", "1", "--piece-pause", "1"},
                                   0,
                                   VerifierLines(IMAGE_PART1, PartBytes(IMAGE_PART1)) + VERIFIED_END,
                                   118},
                    // The board's ERROR where a block was awaited, its
                    // bytes further apart than one wait of the tool.
                    DribbledAnswer{
                        "ErrorOneByteAtATimeWhereABlockWasAwaited",
                        {"--fault", "error@6", "--fault", "pieces@6", "--piece-bytes", "1", "--piece-pause", "120"},
                        1,
                        CpuErrorLine("FAULT") + FAILURE_END,
                        6}),
    [](const auto& info) { return std::string(info.param.name); });

// No file is stored, so the board answers with FILE NOT FOUND and no data lines are printed.
TEST_F(VerifierTest, AMissingFileIsTheBoardsError) {
    StartBoard();
    ToolRun run = Run("glyphcheck2");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, CpuErrorLine("FILE NOT FOUND") + FAILURE_END);
}

TEST_F(VerifierTest, GarbageAndPiecesDoNotDisturbTheTransfer) {
    ASSERT_TRUE(board.PutStoreFile(PART2_FILE_NAME, PartBytes(IMAGE_PART2)));
    // garbage@3 and pieces@7x2 run together, yet the console must equal a clean run's output
    // exactly.
    StartBoard({"--fault", "garbage@3", "--fault", "pieces@7x2"});
    ToolRun run = Run("glyphcheck2");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, VerifierLines(IMAGE_PART2, PartBytes(IMAGE_PART2)) + VERIFIED_END);
}
}  // namespace
