// Whole runs of the Windows tools under Wine against the simulated board:
// exit statuses and the exact console bytes.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpusim_process.h"
#include "console_texts.h"
#include "expected_output.h"
#include "image_part.h"
#include "windows_tool.h"
#include "wine_prefix.h"

namespace winetest {
namespace {

using std::chrono::seconds;

// Each test owns one simulated board in board_ and starts it itself; SetUp skips every test when
// Wine is absent.
class WineTransfer : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_WINE(); }

    // The board, reached by the tools as COM<port>, for `sessions` runs.
    void StartBoard(int port, int sessions) {
        // The session count must match the number of tool runs the test makes, because tests end
        // by waiting for the board to exit with status 0.
        ASSERT_TRUE(board_.Start({"--link", DosDevicePath(port), "--sessions", std::to_string(sessions)}))
            << board_.Error();
    }

    testsupport::CpusimProcess board_;
};

TEST_F(WineTransfer, WriterThenBothVerifiersAgainstTheBoard) {
    // The board as it leaves the factory: part 1 only.
    ASSERT_TRUE(board_.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
    // Three sessions: the writer, then the two verifiers, all in this order on COM3.
    StartBoard(3, 3);

    ToolRun load = RunTool("glyphload2", {"3"});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err, "");
    const std::string firstAck = "ACK --> 7e 00 04 00 00 bf 9f 7e \r\n";
    EXPECT_EQ(load.out.substr(0, firstAck.size()), firstAck);
    // Block 9's ACK arrives stuffed; the line shows it decoded.
    EXPECT_NE(load.out.find("\r\nACK --> 7e 00 04 00 09 7e 02 7e \r\n"), std::string::npos);
    // One line per block plus two; it is checked before the exact comparison so a mismatch shows
    // first as a wrong count.
    EXPECT_EQ(CountWindowsLines(load.out), 69 + 2);
    EXPECT_EQ(load.out, WriterOutput());
    Bytes stored;
    ASSERT_TRUE(board_.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_TRUE(stored == PartBytes(IMAGE_PART2)) << "stored " << stored.size() << " bytes";

    // Verifies part 2, which exists on the board only because the writer above stored it, so this
    // run depends on the order of the runs.
    ToolRun check2 = RunTool("glyphcheck2", {"3"});
    EXPECT_EQ(check2.status, 0) << check2.err;
    EXPECT_EQ(check2.err, "");
    const std::string firstBlock =
        "(READ) DATA COMMAND --> 7e 00 03 00 01 80 00 f0 00 80 00 00 f8 40 40 40 .....\tVERIFY : OK\r\n";
    EXPECT_EQ(check2.out.substr(0, firstBlock.size()), firstBlock);
    EXPECT_EQ(CountWindowsLines(check2.out), 68 + 2);
    // The expected text is built from the image the tool expects and the bytes the board actually
    // holds.
    EXPECT_EQ(check2.out, VerifierOutput(IMAGE_PART2, PartBytes(IMAGE_PART2)));

    ToolRun check1 = RunTool("glyphcheck1", {"3"});
    EXPECT_EQ(check1.status, 0) << check1.err;
    EXPECT_EQ(check1.err, "");
    // Block 0x76 is the last of part 1's 118 blocks, so this line must be followed directly by the
    // success ending.
    const std::string lastBlock =
        "(READ) DATA COMMAND --> 7e 00 03 00 76 80 40 a0 90 80 90 90 90 a0 40 80 .....\tVERIFY : OK\r\n";
    EXPECT_EQ(check1.out, VerifierOutput(IMAGE_PART1, PartBytes(IMAGE_PART1)));
    EXPECT_EQ(CountWindowsLines(check1.out), 118 + 2);
    EXPECT_NE(check1.out.find(lastBlock + WindowsLineEnds(VERIFIED_END)),
              std::string::npos);

    // The board ends by itself after its third session; status 0 shows that every session
    // finished.
    EXPECT_EQ(board_.WaitForExit(seconds(10)), 0) << board_.Stderr();
}

TEST_F(WineTransfer, ABoardThatGoesAwayEndsTheRunWithAPortError) {
    // The board stops answering after block 4, then goes away altogether.
    ASSERT_TRUE(board_.Start({"--link", DosDevicePath(3), "--fault", "silence@5"})) << board_.Error();
    ChildProcess child;
    ASSERT_TRUE(StartTool(&child, "glyphload2", {"3"})) << child.Error();
    // The same single carriage return RunTool sends, so this run gets the same input as the
    // others.
    child.SendInput("\r");
    child.CloseInput();
    // The ACK for block 4 is the last one the board sends before going silent; killing it only
    // after this line makes the port vanish mid-transfer rather than before it.
    ASSERT_TRUE(child.WaitForOutput("ACK --> 7e 00 04 00 04 9b d9 7e \r\n", TOOL_TIMEOUT)) << child.Stdout();
    ASSERT_TRUE(board_.Signal(SIGKILL));
    // The tool must notice the lost port and exit with 1 within TOOL_TIMEOUT rather than wait for
    // ever.
    EXPECT_EQ(child.WaitForExit(TOOL_TIMEOUT), 1) << "the tool still waits for a gone port";
    const std::string ending = WindowsLineEnds(MSG_PORT_ERROR + FAILURE_END);
    const std::string out = child.Stdout();
    // Guards the substr below, whose start position would wrap around if the output were shorter
    // than the ending.
    ASSERT_GE(out.size(), ending.size());
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

TEST_F(WineTransfer, VerifierGoesOnPastADifferingBlockAndFails) {
    Bytes file = PartBytes(IMAGE_PART1);
    file[4 * 1024 + 100] ^= 0x01;  // one bit of block 5
    ASSERT_TRUE(board_.PutStoreFile(PART1_FILE_NAME, file));
    StartBoard(3, 1);

    ToolRun check1 = RunTool("glyphcheck1", {"3"});

    EXPECT_EQ(check1.status, 1);
    EXPECT_EQ(check1.out, VerifierOutput(IMAGE_PART1, file));
    EXPECT_EQ(CountWindowsLines(check1.out), 118 + 2);
    size_t ng = check1.out.find("VERIFY : NG");
    ASSERT_NE(ng, std::string::npos);
    // The +2 skips the CR LF before the NG line, giving the start of that block's line.
    size_t lineStart = check1.out.rfind("\r\n", ng) + 2;
    // 39 characters cover the command prefix through the block number byte, 05.
    EXPECT_EQ(check1.out.substr(lineStart, 39), "(READ) DATA COMMAND --> 7e 00 03 00 05 ");
    // Searching again from just past the first match shows that no other block reports NG.
    EXPECT_EQ(check1.out.find("VERIFY : NG", ng + 1), std::string::npos) << "only block 5 differs";
    EXPECT_EQ(check1.out.substr(check1.out.size() - 51),
              WindowsLineEnds(FAILURE_END));
    EXPECT_EQ(board_.WaitForExit(seconds(10)), 0) << board_.Stderr();
}

// A two-digit port number carries a whole verifier run just as COM3 does.
TEST_F(WineTransfer, PortTwelveCarriesAWholeTransfer) {
    ASSERT_TRUE(board_.PutStoreFile(PART2_FILE_NAME, PartBytes(IMAGE_PART2)));
    StartBoard(12, 1);

    ToolRun check2 = RunTool("glyphcheck2", {"12"});

    EXPECT_EQ(check2.status, 0) << check2.err;
    EXPECT_EQ(check2.out, VerifierOutput(IMAGE_PART2, PartBytes(IMAGE_PART2)));
    EXPECT_EQ(board_.WaitForExit(seconds(10)), 0) << board_.Stderr();
}

}  // namespace
}  // namespace winetest
