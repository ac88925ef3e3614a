// glyphload2 for real against the simulated board.
#include <string>
#include <vector>

#include "console_texts.h"
#include "e2e_support.h"
#include "frame_codec.h"
#include "writer_texts.h"

namespace {

// The frames a whole write sends: the request and the 68 DATA blocks.
std::vector<Bytes> WriteFrames() {
    // The request frame comes first, then DATA blocks 1 to 68 of part 2 in order. The test
    // compares this list whole against what the tool sent, so any resend or extra frame makes the
    // two differ.
    std::vector<Bytes> frames{StuffedWriteRequest()};
    for (int k = 1; k <= 68; ++k) {
        ImageBlock block;
        GetImageBlock(IMAGE_PART2, k, &block);
        // Blocks are numbered from 1, so block k's number matches the ACK numbers 1–68 that follow
        // the request's ACK 0.
        frames.push_back(StuffedData(static_cast<uint16_t>(k), block.bytes, block.length));
    }
    return frames;
}

using WriterTest = ToolsAgainstBoardTest;

// A clean write has four checks: every ACK line followed by the end banner, no error text, the
// board's stored file equal to part 2, and the frames on the line equal to WriteFrames().
TEST_F(WriterTest, WritesPartTwoIntoTheBoardsFile) {
    StartBoard();
    ToolRun run = Run("glyphload2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, AckLines(0, 68) + WRITTEN_END);
    // One ACK line is matched as literal hex. This pins the console's byte format (lower-case,
    // space-separated, trailing space) independently of how AckLines renders it.
    EXPECT_NE(run.out.find("ACK --> 7e 00 04 00 09 7e 02 7e \n"), std::string::npos);
    EXPECT_EQ(run.err, "");
    Bytes stored;
    // ASSERT ends the test when the board holds no file by that name, so the compare below never
    // runs on an unread buffer.
    ASSERT_TRUE(board.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_EQ(stored, PartBytes(IMAGE_PART2));
    EXPECT_EQ(FramesFromTool(), WriteFrames());
}

TEST_F(WriterTest, UnderAUtf8LocaleTheTextsAreConverted) {
    StartBoard();
    // The second argument is the locale the tool runs under. Under C.UTF-8 its closing two lines
    // must come out as UTF-8 text.
    ToolRun run = Run("glyphload2", "C.UTF-8");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Tail(run.out, 2), "***** 漢字書き込み完了 *****\n***** Press any key *****\n");
}

// One fault case: the board options that inject the fault, the tool's exit status, how the console
// ends, how many frames were sent, and whether part 2 got stored.
struct WriteFault {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::string ending;  // the console's last lines
    int framesSent;      // frames the tool wrote, resends included
    bool stored;         // the board ends up with part 2
};

// Gives gtest the case name for failure messages instead of a byte dump of the struct.
void PrintTo(const WriteFault& c, std::ostream* os) {
    *os << c.name;
}

class WriterFaultTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriterFaultTest, EndsAsTheBoardsAnswersSay) {
    const WriteFault& c = GetParam();
    StartBoard(c.options);
    ToolRun run = Run("glyphload2");
    EXPECT_EQ(run.status, c.status) << run.out;
    // The substr below starts at size() minus ending.size(), so a shorter output would make that
    // start wrap around and substr throw.
    ASSERT_GE(run.out.size(), c.ending.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.ending.size()), c.ending);
    // A clean write sends 69 frames, plus one per resend. For example, ResendOfABlock is 69 + 1 =
    // 70, and RequestResentThreeTimes is 69 + 3 = 72.
    EXPECT_EQ(static_cast<int>(FramesFromTool().size()), c.framesSent);
    Bytes stored;
    // A failed read counts as not stored, just as a file with different bytes does.
    EXPECT_EQ(board.ReadStoreFile(PART2_FILE_NAME, &stored) && stored == PartBytes(IMAGE_PART2), c.stored);
}

// What the console shows for each error answer the tool resends after.
const std::string RESEND = CpuErrorLine("RESEND") + MSG_RESENDING;

// In these cases fault@N strikes the board's answer to frame N. A failing case stops right after
// that frame: fcs@12 shows AckLine(11) and then the CRC message, after 13 frames (0–12).
// CorruptedFcsOfTheLastAck still stores part 2, since block 68 reached the board before its ACK
// went bad.
INSTANTIATE_TEST_SUITE_P(
    Board, WriterFaultTest,
    testing::Values(
        WriteFault{"ResendOfABlock",
                   {"--fault", "error0@5"},
                   0,
                   AckLine(4) + RESEND + AckLines(5, 68) + WRITTEN_END,
                   70,
                   true},
        WriteFault{"RequestResentThreeTimes",
                   {"--fault", "error0@0x3"},
                   0,
                   RESEND + RESEND + RESEND + AckLines(0, 68) + WRITTEN_END,
                   72,
                   true},
        WriteFault{"ResendOfTheLastBlock",
                   {"--fault", "error0@68"},
                   0,
                   AckLine(67) + RESEND + AckLine(68) + WRITTEN_END,
                   70,
                   true},
        WriteFault{"ErrorTextWithoutNul",
                   {"--fault", "nonul@7"},
                   0,
                   AckLine(6) + CpuErrorLine("NO NUL") + MSG_RESENDING + AckLines(7, 68) + WRITTEN_END,
                   70,
                   true},
        WriteFault{"UnknownCommandIsIgnored", {"--fault", "unknowncmd@6"}, 0, AckLines(5, 68) + WRITTEN_END, 69, true},
        WriteFault{"GarbageBeforeAFrame", {"--fault", "garbage@8"}, 0, AckLines(7, 68) + WRITTEN_END, 69, true},
        WriteFault{"FrameInSmallPieces", {"--fault", "pieces@9x3"}, 0, AckLines(8, 68) + WRITTEN_END, 69, true},
        // Each byte of the ACK comes after the tool's wait for the whole
        // frame has given up: it is gathered from single bytes.
        WriteFault{"AckOneByteAtATimeSlowerThanAWait",
                   {"--fault", "pieces@9", "--piece-bytes", "1", "--piece-pause", "150"},
                   0,
                   AckLines(8, 68) + WRITTEN_END,
                   69,
                   true},
        WriteFault{"ErrorWithOtherNumber",
                   {"--fault", "error@10"},
                   1,
                   AckLine(9) + CpuErrorLine("FAULT") + FAILURE_END,
                   11,
                   false},
        WriteFault{"CorruptedFcs", {"--fault", "fcs@12"}, 1, AckLine(11) + MSG_CRC_ERROR + FAILURE_END, 13, false},
        WriteFault{
            "CorruptedFcsOfTheLastAck", {"--fault", "fcs@68"}, 1, AckLine(67) + MSG_CRC_ERROR + FAILURE_END, 69, true},
        WriteFault{"WrongBlockNumber",
                   {"--fault", "wrongblock@3"},
                   1,
                   AckLine(2) + MSG_BLOCK_NO_ERROR + FAILURE_END,
                   4,
                   false},
        WriteFault{"RepeatedAck", {"--fault", "repeat@4"}, 1, AckLine(3) + MSG_BLOCK_NO_ERROR + FAILURE_END, 5, false},
        // A lone short frame glued to the next: gathered as one, it fails the check.
        WriteFault{"ShortFrameBeforeTheAnswer",
                   {"--fault", "shortframe@2"},
                   1,
                   AckLine(1) + MSG_CRC_ERROR + FAILURE_END,
                   3,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// From frame 20 on the board stops answering. The tool keeps waiting, so only the run's 3-second
// bound ends it, after ACKs 0–19.
TEST_F(WriterTest, ABoardThatFallsSilentIsWaitedOn) {
    StartBoard({"--fault", "silence@20"});
    ToolRun run = Run("glyphload2", "C", std::chrono::seconds(3));
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.out, AckLines(0, 19));  // no banner: there is no time limit
}

// No board is started. The argument 3 selects COM3, which the environment points at a missing
// path, so the open fails before anything is printed to stdout.
TEST_F(WriterTest, AMissingPortShowsItsMessageAndEndsWithStatusOne) {
    ToolLaunch launch;
    launch.tool = "glyphload2";
    launch.arguments = {"3"};
    launch.environment = {"COM3=/nonexistent/tty"};
    ToolRun run = RunTool(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "COM3: CreateFile Error (/nonexistent/tty: No such file or directory)\n");
}
}  // namespace
