// cpusim.exe under Wine on one end of a virtual null-modem pair, the
// Windows tools (or the station) on the other: two pseudo-terminals joined
// by socat, linked in the prefix as two COM ports, as a Windows user joins
// two ports with a virtual pair.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "expected_output.h"
#include "image_part.h"
#include "transcript_reader.h"
#include "windows_tool.h"
#include "wine_prefix.h"
#include "file_text.h"
#include "temp_folder.h"

namespace winetest {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

Bytes PartFileBytes(const ImagePart& part) {
    return Bytes(part.bytes, part.bytes + part.size);
}

// Two pseudo-terminals joined by socat, reached in the prefix as COM<a>
// and COM<b>: what goes into one comes out of the other.
class NullModemPair {
public:
    // Use with ASSERT_NO_FATAL_FAILURE.
    void Open(const std::string& dir, int portA, int portB) {
        std::string a = dir + "/pair-a";
        std::string b = dir + "/pair-b";
        ASSERT_TRUE(socat_.Start({FindOnPath("socat"), "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
                                 Prefix().environment))
            << socat_.Error();
        auto deadline = std::chrono::steady_clock::now() + seconds(10);
        while (!(fs::exists(a) && fs::exists(b)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << "socat made no pair: " << socat_.Stderr();
        Link(portA, a);
        Link(portB, b);
        // Held open and never read, as a port driver keeps its ports: a
        // program closing its end between runs would otherwise end socat.
        held_[0] = open(a.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        held_[1] = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_TRUE(held_[0] >= 0 && held_[1] >= 0);
    }
    ~NullModemPair() {
        for (int fd : held_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

private:
    // COM<port> in the prefix names the pseudo-terminal behind `link`.
    static void Link(int port, const std::string& link) {
        char device[PATH_MAX];
        ASSERT_NE(realpath(link.c_str(), device), nullptr) << link;
        unlink(DosDevicePath(port).c_str());
        ASSERT_EQ(symlink(device, DosDevicePath(port).c_str()), 0) << DosDevicePath(port);
    }

    ChildProcess socat_;
    int held_[2] = {-1, -1};
};

// cpusim.exe answering on COM<port>, its store and transcript in `dir`.
class WineBoard {
public:
    // Use with ASSERT_NO_FATAL_FAILURE.
    void Start(const std::string& dir, int port, const std::vector<std::string>& extra = {}) {
        dir_ = dir;
        std::vector<std::string> argv = {Prefix().winePath, ToolPath("cpusim"), "--port", "COM" + std::to_string(port),
                                         "--store",         "Z:" + dir,         "--log",  "Z:" + TranscriptPath()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(child_.Start(argv, Prefix().environment)) << child_.Error();
        // Its first line names the port, once the port is open.
        ASSERT_TRUE(child_.WaitForOutput("COM" + std::to_string(port), seconds(60)))
            << child_.Stdout() << child_.Stderr();
    }
    std::string TranscriptPath() const { return dir_ + "/transcript.log"; }
    int WaitForExit() { return child_.WaitForExit(seconds(30)); }
    std::string Stderr() const { return child_.Stderr(); }

private:
    std::string dir_;
    ChildProcess child_;
};

class WineNullModem : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINE();
        std::string absent;
        if (FindOnPath("socat").empty()) {
            absent = "socat is not on PATH (Debian package socat)";
        } else if (access(ToolPath("cpusim").c_str(), F_OK) != 0) {
            absent = ToolPath("cpusim") + " is not built (scripts/build-windows builds it)";
        }
        SKIP_OR_FAIL_WHEN_ABSENT(testsupport::WINE_TIER, absent);
        ASSERT_FALSE(dir_.Path().empty());
    }

    testsupport::TempFolder dir_{"null-modem"};
};

TEST_F(WineNullModem, TheWholeJobAgainstTheBoardOnTheOtherPort) {
    // The board as it leaves the factory: part 1 only.
    {
        std::ofstream part1(dir_.Path() + "/" + PART1_FILE_NAME, std::ios::binary);
        part1.write(reinterpret_cast<const char*>(IMAGE_PART1.bytes), IMAGE_PART1.size);
    }
    NullModemPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open(dir_.Path(), 13, 3));
    WineBoard board;
    ASSERT_NO_FATAL_FAILURE(board.Start(dir_.Path(), 13, {"--sessions", "3"}));

    ToolRun load = RunTool("glyphload2", {"3"});
    EXPECT_EQ(load.status, 0) << load.err << board.Stderr();
    EXPECT_EQ(load.out, WriterOutput());
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.Path() + "/" + PART2_FILE_NAME),
              std::string(reinterpret_cast<const char*>(IMAGE_PART2.bytes), IMAGE_PART2.size));

    ToolRun check2 = RunTool("glyphcheck2", {"3"});
    EXPECT_EQ(check2.status, 0) << check2.err << board.Stderr();
    EXPECT_EQ(check2.out, VerifierOutput(IMAGE_PART2, PartFileBytes(IMAGE_PART2)));

    ToolRun check1 = RunTool("glyphcheck1", {"3"});
    EXPECT_EQ(check1.status, 0) << check1.err << board.Stderr();
    EXPECT_EQ(check1.out, VerifierOutput(IMAGE_PART1, PartFileBytes(IMAGE_PART1)));

    EXPECT_EQ(board.WaitForExit(), 0) << board.Stderr();
    EXPECT_NE(board.Stderr().find("session 1: WRITE \"1&000000.DAT\": stored 69504 bytes from 68 "
                                  "DATA frames"),
              std::string::npos)
        << board.Stderr();
    // The transcript holds the first request and the board's last answer.
    std::string transcript = testsupport::ReadWholeFile(board.TranscriptPath());
    EXPECT_EQ(transcript.rfind("RX ", 0), 0u) << transcript.substr(0, 200);
    EXPECT_NE(transcript.find("\nTX "), std::string::npos);
}

// The Windows user's way to a factory board: cpusim.exe --factory-part1 on
// an empty folder, and glyphcheck1.exe passes against it.
TEST_F(WineNullModem, TheBoardMakesItsFactoryPart1Itself) {
    NullModemPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open(dir_.Path(), 13, 3));
    WineBoard board;
    ASSERT_NO_FATAL_FAILURE(board.Start(dir_.Path(), 13, {"--sessions", "1", "--factory-part1"}));
    EXPECT_TRUE(testsupport::ReadWholeFile(dir_.Path() + "/" + PART1_FILE_NAME) ==
                std::string(reinterpret_cast<const char*>(IMAGE_PART1.bytes), IMAGE_PART1.size));

    ToolRun check1 = RunTool("glyphcheck1", {"3"});
    EXPECT_EQ(check1.status, 0) << check1.err << board.Stderr();
    EXPECT_EQ(check1.out, VerifierOutput(IMAGE_PART1, PartFileBytes(IMAGE_PART1)));
    EXPECT_EQ(board.WaitForExit(), 0) << board.Stderr();
    EXPECT_FALSE(fs::exists(dir_.Path() + "/" + PART2_FILE_NAME));
}

// A fault and the pacing at the real line rate, as the board does them on
// Linux: a write cut short by an ERROR at block 5, its DATA frames taking
// their line time, and nothing stored.
TEST_F(WineNullModem, AFaultAndThePaceOfTheLine) {
    NullModemPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open(dir_.Path(), 13, 3));
    WineBoard board;
    ASSERT_NO_FATAL_FAILURE(
        board.Start(dir_.Path(), 13, {"--sessions", "1", "--fault", "error@5", "--baud", "115200"}));

    ToolRun load = RunTool("glyphload2", {"3"});
    EXPECT_EQ(load.status, 1) << load.err << board.Stderr();
    EXPECT_NE(load.out.find("ACK --> 7e 00 04 00 04 "), std::string::npos) << load.out;
    EXPECT_EQ(load.out.find("ACK --> 7e 00 04 00 05 "), std::string::npos) << load.out;
    EXPECT_EQ(board.WaitForExit(), 0) << board.Stderr();
    EXPECT_FALSE(fs::exists(dir_.Path() + "/" + PART2_FILE_NAME)) << "a write cut short was stored";

    // Five full DATA frames came in, each over at least its byte times
    // after its first byte (about 90 ms at 115200 baud); the transcript's
    // microseconds are cut, not rounded.
    int badLines = 0;
    std::vector<testsupport::TranscriptEntry> entries = testsupport::ReadTranscript(board.TranscriptPath(), &badLines);
    EXPECT_EQ(badLines, 0);
    int paced = 0;
    for (const testsupport::TranscriptEntry& e : entries) {
        if (e.direction == "RX" && e.raw.size() >= 1032) {
            int64_t lineTimeUs = static_cast<int64_t>(e.raw.size() - 1) * 10 * 1000000 / 115200;
            EXPECT_GE(e.lastUs - e.firstUs, lineTimeUs - 2);
            ++paced;
        }
    }
    EXPECT_EQ(paced, 5);
}

TEST_F(WineNullModem, TheStationOverTwoBoards) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    testsupport::TempFolder second("null-modem");
    for (const std::string& dir : {dir_.Path(), second.Path()}) {
        std::ofstream part1(dir + "/" + PART1_FILE_NAME, std::ios::binary);
        part1.write(reinterpret_cast<const char*>(IMAGE_PART1.bytes), IMAGE_PART1.size);
    }
    NullModemPair pair1;
    NullModemPair pair2;
    ASSERT_NO_FATAL_FAILURE(pair1.Open(dir_.Path(), 13, 3));
    ASSERT_NO_FATAL_FAILURE(pair2.Open(second.Path(), 14, 4));
    WineBoard board1;
    WineBoard board2;
    ASSERT_NO_FATAL_FAILURE(board1.Start(dir_.Path(), 13, {"--sessions", "3"}));
    ASSERT_NO_FATAL_FAILURE(board2.Start(second.Path(), 14, {"--sessions", "3"}));

    ChildProcess station;
    ASSERT_TRUE(
        station.Start({Prefix().winePath, ToolPath("glyphstation"), "--silence", "30", "3-4"}, Prefix().environment))
        << station.Error();
    station.CloseInput();
    int status = station.WaitForExit(seconds(180));
    if (status == STILL_RUNNING) {
        station.KillGroup();
    }
    std::string out = station.Stdout();
    EXPECT_EQ(status, 0) << out << station.Stderr() << board1.Stderr() << board2.Stderr();
    EXPECT_NE(out.find("COM3  passed "), std::string::npos) << out;
    EXPECT_NE(out.find("COM4  passed "), std::string::npos) << out;
    EXPECT_NE(out.find("2 passed, 0 failed"), std::string::npos) << out;
    for (const std::string& dir : {dir_.Path(), second.Path()}) {
        EXPECT_EQ(testsupport::ReadWholeFile(dir + "/" + PART2_FILE_NAME),
                  std::string(reinterpret_cast<const char*>(IMAGE_PART2.bytes), IMAGE_PART2.size))
            << dir;
    }
    EXPECT_EQ(board1.WaitForExit(), 0) << board1.Stderr();
    EXPECT_EQ(board2.WaitForExit(), 0) << board2.Stderr();
}

}  // namespace
}  // namespace winetest
