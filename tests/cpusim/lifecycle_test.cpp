// The board as a process: its sessions one after another, its link, its
// end on a signal, its command line, and the repeatable line noise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "board_fixture.h"
#include "transcript_reader.h"

namespace {

// Two sessions on one line with --sessions 2: a 1500-byte write goes in as DATA 1 of a full block
// and DATA 2 of the remaining 476 bytes (1500 - 1024), then a read of the same file must give back
// exactly those two blocks.
TEST_F(BoardProcessTest, ServesSessionsOneAfterAnotherOnTheSameLine) {
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--sessions", "2"}));
    const Bytes content = Pattern(1500, 21);
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, Slice(content, 0, BLOCK_SIZE)));
    Expect(AckFrame(1));
    // A DATA frame shorter than a block ends the write, so ACK 2 closes the first session.
    Send(DataFrame(2, Slice(content, BLOCK_SIZE, 476)));
    Expect(AckFrame(2));
    // The tool closes the port; the next one finds the line as it was.
    ASSERT_NO_FATAL_FAILURE(ReopenLine());
    // The read asks for the name just written, so the answers prove the write was stored.
    Send(ReadRequest(PART2_NAME, "069504"));
    Expect(DataFrame(1, Slice(content, 0, BLOCK_SIZE)));
    Send(AckFrame(1));
    // DATA 2 is short, so no ACK follows; with its second session over, the board must exit by
    // itself.
    Expect(DataFrame(2, Slice(content, BLOCK_SIZE, 476)));
    ExpectBoardEnds();
    const std::string report = board.Stderr();
    // Each session gets its own numbered line on standard error, naming its kind, file name and
    // byte count.
    EXPECT_NE(report.find("session 1: WRITE \"1&000000.DAT\": stored 1500 bytes"), std::string::npos) << report;
    EXPECT_NE(report.find("session 2: READ \"1&000000.DAT\" size \"069504\": sent 1500 bytes"), std::string::npos)
        << report;
}

// Parameterised on the signal number; both SIGINT and SIGTERM must end the board the same way.
class StopSignalTest : public BoardProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, EndsCleanlyMidSession) {
    // 5000 bytes is more than a block, so DATA 1 is full and the read stays open waiting for ACK 1
    // when the signal comes.
    ASSERT_TRUE(board.PutStoreFile(PART1_NAME, Pattern(5000, 1)));
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Send(ReadRequest(PART1_NAME, "120000"));
    // Waiting for DATA 1 first makes the signal land inside the session rather than before the
    // request is taken.
    ReceiveRaw();
    ASSERT_TRUE(board.Signal(GetParam()));
    // A signal is a normal end: exit status 0, not a failure.
    EXPECT_EQ(board.WaitForExit(WAIT), 0);
    const std::string report = board.Stderr();
    EXPECT_NE(report.find("session 1: READ \"0&000000.DAT\" size \"120000\": still open"), std::string::npos) << report;
    EXPECT_NE(report.find("stopped by signal " + std::to_string(GetParam())), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM));

// A board that went silent still reads the line, and a signal still ends it.
TEST_F(BoardProcessTest, SilentBoardEndsCleanlyOnASignal) {
    // With silence@1 the board gives no answer to DATA 1, so the write stays open at block 1.
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--fault", "silence@1"}));
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    Send(DataFrame(1, Pattern(BLOCK_SIZE, 1)));
    // No bytes within 300 ms shows DATA 1 really went unanswered.
    EXPECT_TRUE(line.QuietFor(std::chrono::milliseconds(300)));
    EXPECT_EQ(board.Stop(), 0) << board.Stderr();
    // The report marks the session as open at its block and notes that it was silent.
    EXPECT_NE(board.Stderr().find("still open at block 1 when the board stopped (silent)"), std::string::npos)
        << board.Stderr();
}

// --link makes a symbolic link that resolves to the pseudo-terminal while the board runs and is
// removed when it stops.
TEST_F(BoardProcessTest, LinkPointsAtTheDeviceUntilTheEnd) {
    const std::string link = board.TempDir() + "/com1";
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--link", link}));
    // readlink writes no terminating NUL; the zeroed buffer and the size less one leave that NUL
    // in place.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), board.PtyPath());
    // The tools open the link, not the device.
    ASSERT_TRUE(line.Open(link));
    Send(WriteRequest(PART2_NAME));
    Expect(AckFrame(0));
    EXPECT_EQ(board.Stop(), 0);
    struct stat info {};
    // lstat looks at the link itself, so a failure here means the link is gone, not merely that
    // its target vanished.
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "link left behind";
}

// A path already held by a regular file must not be overwritten: the board refuses with status 1
// and the file keeps its text.
TEST_F(BoardProcessTest, LinkNeverReplacesAnOrdinaryFile) {
    const std::string path = board.TempDir() + "/com1";
    std::ofstream(path) << "keep";
    EXPECT_FALSE(board.Start({"--link", path}));
    EXPECT_EQ(board.WaitForExit(WAIT), 1);
    std::ifstream kept(path);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

// A COM port to answer on is for the Windows board; here the board makes
// its own pseudo-terminal and says so.
TEST(PortOption, IsRefusedWhereTheBoardMakesItsOwnLine) {
    // No StartBoard fixture here: the process is expected to fail before any line exists.
    testsupport::CpusimProcess board;
    EXPECT_FALSE(board.Start({"--port", "COM5"}));
    EXPECT_EQ(board.WaitForExit(WAIT), 1);
    // The message starts with the option and its value, so the test matches that prefix.
    EXPECT_NE(board.Stderr().find("cpusim: --port COM5: "), std::string::npos) << board.Stderr();
}

// Each parameter is a whole argument list that the board must reject as a bad command line, with
// status 2.
class BadCommandLineTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadCommandLineTest, IsRefusedWithStatus2) {
    testsupport::CpusimProcess board;
    EXPECT_FALSE(board.Start(GetParam()));
    EXPECT_EQ(board.WaitForExit(WAIT), 2);
    EXPECT_NE(board.Stderr().find("cpusim: "), std::string::npos);
}

// Among the cases: an unknown fault kind, a fault with no @block, trailing text after the block, a
// block number too large, zero sessions, a non-numeric baud, noise above 1, adapter latency 0 and
// 256, negative piece pause and serve bytes, an empty or 65-character missing text, a store folder
// that does not exist, an unknown option and a stray word.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadCommandLineTest,
    ::testing::Values(std::vector<std::string>{"--fault", "bogus@1"}, std::vector<std::string>{"--fault", "fcs"},
                      std::vector<std::string>{"--fault", "fcs@1x0"}, std::vector<std::string>{"--fault", "fcs@70000"},
                      std::vector<std::string>{"--fault", "fcs@1/0"}, std::vector<std::string>{"--sessions", "0"},
                      std::vector<std::string>{"--baud", "fast"}, std::vector<std::string>{"--noise", "1.5"},
                      std::vector<std::string>{"--adapter-latency", "0"},
                      std::vector<std::string>{"--adapter-latency", "256"},
                      std::vector<std::string>{"--piece-bytes", "0"}, std::vector<std::string>{"--piece-pause", "-1"},
                      std::vector<std::string>{"--noise-dir", "up"}, std::vector<std::string>{"--serve-bytes", "-1"},
                      std::vector<std::string>{"--missing-text", ""},
                      std::vector<std::string>{"--missing-text", std::string(65, 'N')},
                      std::vector<std::string>{"--store", "/nonexistent/cpusim-store"},
                      std::vector<std::string>{"--no-such-option"}, std::vector<std::string>{"stray"}));

// The help text is read through a pipe; pclose returning 0 means the board exited with status 0
// after printing it.
TEST(CpusimHelp, DocumentsEveryOptionAndFaultKind) {
    std::string command = std::string(testsupport::DefaultCpusimPath()) + " --help";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string help;
    char buffer[4096];
    size_t got;
    // Reads until fread returns 0, at end of output or on error.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        help.append(buffer, got);
    }
    EXPECT_EQ(pclose(pipe), 0);
    // "error " and "ack " carry a trailing space so that a hit inside "error0" or another word
    // does not count for them.
    const char* const WORDS[] = {"--store",       "--link",        "--sessions",    "--fault",
                                 "--serve-bytes", "--noise",       "--seed",        "--noise-dir",
                                 "--baud",        "--log",         "--verbose",     "--help",
                                 "--piece-bytes", "--piece-pause", "--slice-bytes", "--adapter-latency",
                                 "--factory-part1", "--boards",
                                 "--missing-text",
                                 "error0",        "error ",        "nonul",         "fcs",
                                 "wrongblock",    "repeat",        "unknowncmd",    "ack ",
                                 "garbage",       "pieces",        "shortdata",     "shortframe",
                                 "emptydata",     "silence"};
    for (const char* word : WORDS) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// The first TX line of a read whose DATA 1 went out through the noise.
Bytes NoisyFirstAnswer(const std::vector<std::string>& noise) {
    // A fresh board process for each call, so runs with the same seed start from the same state.
    testsupport::CpusimProcess board;
    testsupport::PtyLine line;
    // 3000 bytes makes DATA 1 a full 1024-byte block.
    EXPECT_TRUE(board.PutStoreFile(PART1_NAME, Pattern(3000, 2)));
    EXPECT_TRUE(board.Start(noise)) << board.Error();
    EXPECT_TRUE(line.Open(board.PtyPath()));
    EXPECT_TRUE(line.SendFrame(ReadRequest(PART1_NAME, "120000")));
    // The answer is written by the time its transcript line is there.
    auto deadline = std::chrono::steady_clock::now() + WAIT;
    std::vector<testsupport::TranscriptEntry> log;
    while (std::chrono::steady_clock::now() < deadline) {
        log = testsupport::ReadTranscript(board.TranscriptPath());
        if (log.size() >= 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The board is stopped before the log is checked, so each call leaves no process behind.
    EXPECT_EQ(board.Stop(), 0);
    if (log.size() < 2) {
        ADD_FAILURE() << "no answer in the transcript";
        // An empty result makes the caller's comparisons fail instead of indexing a missing entry.
        return {};
    }
    EXPECT_EQ(log[1].direction, "TX");
    return log[1].raw;
}

TEST(LineNoise, IsRepeatableBySeed) {
    // The transcript keeps raw bytes as sent, so the clean reference is the stuffed frame, not the
    // decoded one.
    const Bytes clean = Stuffed(DataFrame(1, Slice(Pattern(3000, 2), 0, BLOCK_SIZE)));
    const Bytes first = NoisyFirstAnswer({"--noise", "0.02", "--seed", "7"});
    const Bytes again = NoisyFirstAnswer({"--noise", "0.02", "--seed", "7"});
    const Bytes other = NoisyFirstAnswer({"--noise", "0.02", "--seed", "8"});
    const Bytes none = NoisyFirstAnswer({"--noise", "0"});
    // Same seed gives the same bytes, noise changes the frame, another seed gives other bytes, and
    // noise 0 leaves the frame untouched.
    EXPECT_EQ(FormatHex(first), FormatHex(again));
    EXPECT_NE(FormatHex(first), FormatHex(clean));
    EXPECT_NE(FormatHex(first), FormatHex(other));
    EXPECT_EQ(FormatHex(none), FormatHex(clean));
}

}  // namespace
