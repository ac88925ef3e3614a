/*
 * Plays the tool's side against a board process: StartBoard runs first, starting the board and
 * then opening the line on its pseudo-terminal path; the other calls send or receive on that line
 * and add the board's standard error to failures.
 */
#include "board_fixture.h"

void BoardProcessTest::StartBoard(const std::vector<std::string>& args) {
    ASSERT_TRUE(board.Start(args)) << board.Error();
    ASSERT_TRUE(line.Open(board.PtyPath())) << board.PtyPath();
}

void BoardProcessTest::ReopenLine() {
    line.Close();
    ASSERT_TRUE(line.Open(board.PtyPath()));
}

void BoardProcessTest::Send(const Bytes& decoded) {
    ASSERT_TRUE(line.SendFrame(decoded));
}

void BoardProcessTest::Expect(const Bytes& decoded) {
    Bytes junk;
    Bytes raw;
    ASSERT_TRUE(line.ReceiveRawFrame(&raw, WAIT, &junk))
        << "no frame; expected " << FormatHex(decoded) << "\nboard: " << board.Stderr();
    // Comparing as hex text shows any mismatch byte by byte in the failure message.
    EXPECT_EQ(FormatHex(junk), "");
    EXPECT_EQ(FormatHex(raw), FormatHex(Stuffed(decoded)));
}

Bytes BoardProcessTest::ReceiveRaw(Bytes* junk) {
    Bytes raw;
    EXPECT_TRUE(line.ReceiveRawFrame(&raw, WAIT, junk)) << "no frame\nboard: " << board.Stderr();
    return raw;
}

void BoardProcessTest::ExpectBoardEnds() {
    EXPECT_EQ(board.WaitForExit(WAIT), 0) << board.Stderr();
}
