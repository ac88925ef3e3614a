// Several boards in one cpusim process (--boards): each answers on its own
// line from its own store while the others do, their lines on standard error
// say which board, a signal ends them all, and the options that name one
// board's line are refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "board_fixture.h"
#include "child_process.h"
#include "temp_folder.h"

namespace {

using testsupport::ChildProcess;
using testsupport::PtyLine;
using testsupport::TempFolder;

// Three boards, enough to show several answering at once.
constexpr int BOARDS = 3;
// 2100 = 1024 + 1024 + 52, so the third DATA frame holds 52 bytes.
constexpr size_t FILE_BYTES = 2100;  // DATA 1 and 2 whole, DATA 3 short

class ManyBoardsTest : public ::testing::Test {
protected:
    // Stores 1 to BOARDS under one folder, each with its own part 1.
    void SetUp() override {
        // An empty path means the temporary folder could not be made.
        ASSERT_FALSE(stores.Path().empty());
        for (int k = 1; k <= BOARDS; ++k) {
            // Each board k gets the subfolder named k under the one --store folder.
            std::string dir = stores / std::to_string(k);
            ASSERT_TRUE(std::filesystem::create_directory(dir));
            std::ofstream(dir + "/" + PART1_NAME, std::ios::binary)
                .write(reinterpret_cast<const char*>(Content(k).data()), static_cast<std::streamsize>(FILE_BYTES));
        }
    }

    // A different second argument to Pattern per board, so the three contents differ and an answer
    // from the wrong store would be caught.
    static Bytes Content(int k) { return Pattern(FILE_BYTES, static_cast<unsigned>(40 + k)); }

    // Starts the boards and opens each one's line, in the order printed.
    void Start(const std::vector<std::string>& extra) {
        // The whole argv is built here, program path first, since this fixture starts the process
        // directly.
        std::vector<std::string> argv = {testsupport::DefaultCpusimPath(), "--boards", std::to_string(BOARDS),
                                         "--store", stores.Path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(board.Start(argv, testsupport::OurEnvironment())) << board.Error();
        auto deadline = std::chrono::steady_clock::now() + WAIT;
        std::vector<std::string> devices;
        // The boards print one device path per line on standard output; the loop polls until all
        // BOARDS lines are there or the deadline passes.
        while (devices.size() < BOARDS && std::chrono::steady_clock::now() < deadline) {
            std::istringstream out(board.Stdout());
            devices.clear();
            // The eof check drops a last line with no newline yet, which may still be
            // half-written.
            for (std::string line; std::getline(out, line) && !out.eof();) {
                devices.push_back(line);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(devices.size(), static_cast<size_t>(BOARDS)) << board.Stdout() << board.Stderr();
        for (int k = 0; k < BOARDS; ++k) {
            // Line k opens the k-th printed device, so lines[k] talks to board k + 1.
            ASSERT_TRUE(lines[k].Open(devices[k])) << devices[k];
        }
    }

    // k is zero-based; failure messages print it as the board number.
    void Expect(int k, const Bytes& decoded) {
        Bytes got;
        ASSERT_TRUE(lines[k].ReceiveFrame(&got, WAIT)) << "board " << k + 1;
        EXPECT_TRUE(got == decoded) << "board " << k + 1;
    }

    TempFolder stores{"cpusim-boards"};
    ChildProcess board;
    PtyLine lines[BOARDS];
};

// Paced, all three read at once: each answers from its own store, whole.
TEST_F(ManyBoardsTest, EachAnswersFromItsOwnStoreWhileTheOthersDo) {
    // With --sessions 1 each board ends after one read, and the process exits once all three have.
    ASSERT_NO_FATAL_FAILURE(Start({"--sessions", "1", "--baud", "115200"}));
    for (int k = 0; k < BOARDS; ++k) {
        ASSERT_TRUE(lines[k].SendFrame(ReadRequest(PART1_NAME, "120000")));
    }
    // Blocks are taken round-robin across the boards, so every board is mid-read while the others
    // are.
    for (uint16_t block = 1; block <= 3; ++block) {
        for (int k = 0; k < BOARDS; ++k) {
            size_t offset = (block - 1) * BLOCK_SIZE;
            // Block 3 starts at offset 2048 and holds 2100 - 2048 = 52 bytes.
            Expect(k, DataFrame(block, Slice(Content(k + 1), offset, std::min<size_t>(BLOCK_SIZE, FILE_BYTES - offset))));
            // Block 3 is short and ends the read, so it gets no ACK.
            if (block < 3) {
                ASSERT_TRUE(lines[k].SendFrame(AckFrame(block)));
            }
        }
    }
    EXPECT_EQ(board.WaitForExit(WAIT), 0) << board.Stderr();
    const std::string report = board.Stderr();
    for (int k = 1; k <= BOARDS; ++k) {
        EXPECT_NE(report.find("cpusim: board " + std::to_string(k) + ": session 1: READ \"0&000000.DAT\" size "
                              "\"120000\": sent 2100 bytes"),
                  std::string::npos)
            << report;
    }
    // The final line counts the ended sessions of all boards together.
    EXPECT_NE(report.find("cpusim: done; sessions ended: 3"), std::string::npos) << report;
}

// No --sessions here, so only the signal ends the process, while all three answers are still being
// paced out.
TEST_F(ManyBoardsTest, ASignalEndsThemAllMidAnswer) {
    ASSERT_NO_FATAL_FAILURE(Start({"--baud", "115200"}));
    for (int k = 0; k < BOARDS; ++k) {
        ASSERT_TRUE(lines[k].SendFrame(ReadRequest(PART1_NAME, "120000")));
    }
    ASSERT_TRUE(board.Signal(SIGTERM));
    EXPECT_EQ(board.WaitForExit(WAIT), 0) << board.Stderr();
    // Signal 15 is SIGTERM; the stop is reported once, for the whole process.
    EXPECT_NE(board.Stderr().find("cpusim: stopped by signal 15"), std::string::npos) << board.Stderr();
}

// Options that name one board's line cannot serve several.
TEST(ManyBoardsOptions, RefuseWhatNamesOneLine) {
    // Each case pairs an argument list with the text expected on standard error.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--boards", "2", "--link", "/tmp/cpusim-one"}, "cpusim: --link names one board's line; not with --boards 2"},
        {{"--log", "/tmp/cpusim-log", "--boards", "2"}, "cpusim: --log names one board's line; not with --boards 2"},
        {{"--boards", "2", "--port", "COM5"}, "cpusim: --port names one board's line; not with --boards 2"},
        {{"--boards", "0"}, "cpusim: bad value for --boards: \"0\""},
        {{"--boards", "257"}, "cpusim: bad value for --boards: \"257\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {testsupport::DefaultCpusimPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess board;
        ASSERT_TRUE(board.Start(argv, testsupport::OurEnvironment())) << board.Error();
        EXPECT_EQ(board.WaitForExit(WAIT), 2) << c.says;
        EXPECT_NE(board.Stderr().find(c.says), std::string::npos) << board.Stderr();
        // Nothing on standard output: no device path is printed before the refusal.
        EXPECT_EQ(board.Stdout(), "") << c.says;
    }
}

}  // namespace
