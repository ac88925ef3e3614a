// The Windows tools under GLYPH_RECEIVE=wait, as the station runs them:
// receiving waits in the driver instead of polling, and every run must still
// show exactly the console bytes of the busy poll, faults included.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_texts.h"
#include "cpusim_process.h"
#include "expected_output.h"
#include "image_part.h"
#include "verifier_texts.h"
#include "windows_tool.h"
#include "wine_prefix.h"
#include "writer_texts.h"

namespace winetest {
namespace {

using std::chrono::seconds;

// Environment entry added to every tool run here, switching receiving to the wait mode under test.
const std::vector<std::string> WAIT = {"GLYPH_RECEIVE=wait"};
const std::string RESEND = CpuErrorLine("RESEND") + MSG_RESENDING;

// The verifier's lines for blocks 1..last of a part served as it is.
std::string DataLines(const ImagePart& part, int last) {
    // Blocks count from 1, so last = 2 gives the lines for blocks 1 and 2 only, which is what a
    // fault at block 3 leaves on screen.
    std::string lines;
    for (int k = 1; k <= last; ++k) {
        ImageBlock block;
        GetImageBlock(part, k, &block);
        lines += DataLine(static_cast<uint16_t>(k), block.bytes, block.length, true);
    }
    return lines;
}

class WineReceiveWait : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_WINE(); }

    // The session count must match the number of tool runs: the whole job makes three runs, passes
    // 3 and then expects the board to exit 0.
    void StartBoard(const std::vector<std::string>& options, int sessions) {
        std::vector<std::string> args = {"--link", DosDevicePath(3), "--sessions", std::to_string(sessions)};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(board_.Start(args)) << board_.Error();
    }

    testsupport::CpusimProcess board_;
};

TEST_F(WineReceiveWait, TheWholeJobShowsTheSameLines) {
    // Part 1 has to be in the store for glyphcheck1 to read back, while part 2 is written by
    // glyphload2.
    ASSERT_TRUE(board_.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
    StartBoard({}, 3);

    ToolRun load = RunTool("glyphload2", {"3"}, "", WAIT);
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err, "");
    EXPECT_EQ(load.out, WriterOutput());
    Bytes stored;
    ASSERT_TRUE(board_.ReadStoreFile(PART2_FILE_NAME, &stored));
    // On a mismatch, only the stored size is printed, not the bytes.
    EXPECT_TRUE(stored == PartBytes(IMAGE_PART2)) << "stored " << stored.size() << " bytes";

    ToolRun check2 = RunTool("glyphcheck2", {"3"}, "", WAIT);
    EXPECT_EQ(check2.status, 0) << check2.err;
    EXPECT_EQ(check2.err, "");
    EXPECT_EQ(check2.out, VerifierOutput(IMAGE_PART2, PartBytes(IMAGE_PART2)));

    ToolRun check1 = RunTool("glyphcheck1", {"3"}, "", WAIT);
    EXPECT_EQ(check1.status, 0) << check1.err;
    EXPECT_EQ(check1.err, "");
    EXPECT_EQ(check1.out, VerifierOutput(IMAGE_PART1, PartBytes(IMAGE_PART1)));

    // The board exits by itself once its three sessions are used.
    EXPECT_EQ(board_.WaitForExit(seconds(10)), 0) << board_.Stderr();
}

struct WaitFault {
    const char* name;
    const char* tool;
    std::vector<std::string> options;
    int status;
    std::string out;  // the whole console output, before the line ends
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const WaitFault& c, std::ostream* os) {
    *os << c.name;
}

// Each case gets the fixture's board and its own WaitFault.
class WineReceiveWaitFault : public WineReceiveWait, public testing::WithParamInterface<WaitFault> {};

TEST_P(WineReceiveWaitFault, ShowsExactlyWhatTheBusyPollShows) {
    const WaitFault& c = GetParam();
    // Part 2 is stored so that the glyphcheck2 cases have something to serve; each case gets one
    // session.
    ASSERT_TRUE(board_.PutStoreFile(PART2_FILE_NAME, PartBytes(IMAGE_PART2)));
    StartBoard(c.options, 1);
    ToolRun run = RunTool(c.tool, {"3"}, "", WAIT);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, "");
    // Case outputs are written with bare "\n" and converted here, so the table matches the Linux
    // texts.
    EXPECT_EQ(run.out, WindowsLineEnds(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineReceiveWaitFault,
    testing::Values(
        WaitFault{"ResendOfABlock",
                  "glyphload2",
                  {"--fault", "error0@5"},
                  0,
                  AckLines(0, 4) + RESEND + AckLines(5, 68) + WRITTEN_END},
        WaitFault{
            "WriterCrcError", "glyphload2", {"--fault", "fcs@12"}, 1, AckLines(0, 11) + MSG_CRC_ERROR + FAILURE_END},
        WaitFault{"WriterBoardError",
                  "glyphload2",
                  {"--fault", "error@10"},
                  1,
                  AckLines(0, 9) + CpuErrorLine("FAULT") + FAILURE_END},
        // A frame of another command and the ACK after it in one write.
        WaitFault{"FramesSharingARead", "glyphload2", {"--fault", "unknowncmd@6"}, 0, AckLines(0, 68) + WRITTEN_END},
        WaitFault{"ShortFrameGluedToTheAnswer",
                  "glyphload2",
                  {"--fault", "shortframe@2"},
                  1,
                  AckLines(0, 1) + MSG_CRC_ERROR + FAILURE_END},
        WaitFault{"AnswerInSmallPieces", "glyphload2", {"--fault", "pieces@9x3"}, 0, AckLines(0, 68) + WRITTEN_END},
        WaitFault{"VerifierCrcError",
                  "glyphcheck2",
                  {"--fault", "fcs@3"},
                  1,
                  DataLines(IMAGE_PART2, 2) + MSG_CRC_ERROR + FAILURE_END},
        WaitFault{"VerifierBoardError",
                  "glyphcheck2",
                  {"--fault", "error@6"},
                  1,
                  DataLines(IMAGE_PART2, 5) + CpuErrorLine("FAULT") + FAILURE_END},
        WaitFault{"AckSharingAReadWithData",
                  "glyphcheck2",
                  {"--fault", "ack@2"},
                  1,
                  DataLines(IMAGE_PART2, 1) + MSG_COMMAND_NO_ERROR + FAILURE_END},
        WaitFault{"GarbageAndPieces",
                  "glyphcheck2",
                  {"--fault", "garbage@3", "--fault", "pieces@7x2"},
                  0,
                  DataLines(IMAGE_PART2, 68) + VERIFIED_END}),
    [](const auto& info) { return std::string(info.param.name); });

// The session count is left out because the board is killed rather than allowed to end.
TEST_F(WineReceiveWait, ABoardThatGoesAwayEndsTheRunWithAPortError) {
    // Silent after block 4, then gone while the tool waits in the driver.
    ASSERT_TRUE(board_.Start({"--link", DosDevicePath(3), "--fault", "silence@5"})) << board_.Error();
    // Started as a child process rather than through RunTool, so its output can be watched while
    // it runs and the board can be killed at the right moment.
    ChildProcess child;
    ASSERT_TRUE(StartTool(&child, "glyphload2", {"3"}, "", WAIT)) << child.Error();
    child.SendInput("\r");
    child.CloseInput();
    ASSERT_TRUE(child.WaitForOutput(WindowsLineEnds(AckLine(4)), TOOL_TIMEOUT)) << child.Stdout();
    ASSERT_TRUE(board_.Signal(SIGKILL));
    // A tool still blocked on the gone port would not exit within TOOL_TIMEOUT, so exit status 1
    // here shows the wait noticed the loss.
    EXPECT_EQ(child.WaitForExit(TOOL_TIMEOUT), 1) << "the tool still waits for a gone port";
    EXPECT_EQ(child.Stdout(), WindowsLineEnds(AckLines(0, 4) + MSG_PORT_ERROR + FAILURE_END));
}

}  // namespace
}  // namespace winetest
