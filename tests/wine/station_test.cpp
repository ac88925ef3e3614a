// glyphstation.exe under Wine with the three Windows tools beside it, driving
// simulated boards at once: one healthy, one whose part 1 differs, and one
// port with nothing behind it, which must come back as "no port" at once
// rather than wait on a message box.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "wine_prefix.h"
#include "file_text.h"
#include "text_ends.h"
#include "temp_folder.h"

namespace winetest {
namespace {

using Bytes = std::vector<uint8_t>;

class WineStation : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_WINE(); }

    void StartBoard(testsupport::CpusimProcess* board, int port, const Bytes& part1) {
        ASSERT_TRUE(board->PutStoreFile(PART1_FILE_NAME, part1));
        ASSERT_TRUE(board->Start({"--link", DosDevicePath(port)})) << board->Error();
    }
};

TEST_F(WineStation, ThreeBoardsOneWithoutAPort) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess differing;
    Bytes part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    StartBoard(&healthy, 3, part1);
    part1[50 * IMAGE_BLOCK_SIZE + 7] ^= 0x10;  // block 51
    StartBoard(&differing, 4, part1);
    unlink(DosDevicePath(5).c_str());  // COM5: no device at all

    std::string dir = testsupport::MakeTempFolder("wine-station");
    ASSERT_NE(dir, "");
    std::string log = dir + "/records.jsonl";
    ChildProcess station;
    ASSERT_TRUE(
        station.Start({Prefix().winePath, ToolPath("glyphstation"), "--silence", "20", "--log", "Z:" + log, "3-5"},
                      Prefix().environment))
        << station.Error();
    station.CloseInput();
    int status = station.WaitForExit(std::chrono::seconds(120));
    if (status == STILL_RUNNING) {
        station.KillGroup();
    }
    std::string out = station.Stdout();
    ASSERT_EQ(status, 1) << out << station.Stderr();

    // Plain lines: the output is a file, not a console.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("COM5 glyphload2 no port, 0 blocks: COM5: CreateFile Error"), std::string::npos) << out;
    EXPECT_NE(out.find("COM3  passed "), std::string::npos) << out;
    EXPECT_NE(out.find("  glyphcheck1  VERIFY : NG at block 51"), std::string::npos) << out;
    EXPECT_NE(out.find("1 passed, 1 failed, 1 no port"), std::string::npos) << out;

    std::string records = testsupport::ReadWholeFile(log);
    // Wine has no USB serial devices: every adapter is empty, its timer unknown.
    const std::string noAdapter =
        "\"started_by\":\"round\",\"adapter\":{\"vendor_id\":\"\",\"product_id\":\"\",\"manufacturer\":\"\","
        "\"product\":\"\",\"serial\":\"\",\"location\":\"\",\"latency_ms\":null},\"repeat\":0,";
    const std::string expected[] = {
        "\"port\":\"3\",\"device\":\"COM3\",\"try\":1," + noAdapter + "\"result\":\"passed\"",
        "\"port\":\"4\",\"device\":\"COM4\",\"try\":1," + noAdapter + "\"result\":\"failed\"",
        "{\"tool\":\"glyphcheck1\",\"outcome\":\"failed\",\"blocks\":118,\"reason\":\"VERIFY : NG at block 51\",\"seconds\":",
        "\"port\":\"5\",\"device\":\"COM5\",\"try\":1," + noAdapter + "\"result\":\"failed\"",
        "{\"tool\":\"glyphload2\",\"outcome\":\"no port\",\"blocks\":0,\"reason\":\"COM5: CreateFile Error\",\"seconds\":",
    };
    for (const std::string& text : expected) {
        EXPECT_NE(records.find(text), std::string::npos) << text << "\n" << records;
    }
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 3) << records;
    Bytes stored;
    ASSERT_TRUE(healthy.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_TRUE(stored == Bytes(IMAGE_PART2.bytes, IMAGE_PART2.bytes + IMAGE_PART2.size));
}

// The processes whose command line ends with `ending`, such as
// "glyphload2.exe 8" (Wine shows a Windows program's command line as one
// text, NUL bytes or spaces between its words).
std::vector<pid_t> ProcessesRunning(const std::string& ending) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        dirent* entry = readdir(proc);
        if (entry == nullptr) {
            break;
        }
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::string line = testsupport::ReadWholeFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (EndsWith(line, ending)) {
            found.push_back(pid);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

// A station killed outright leaves no tool holding its port: the job the
// tool runs in ends with the station's last handle to it.
TEST_F(WineStation, AStationKilledOutrightTakesItsToolWithIt) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    testsupport::CpusimProcess silent;
    ASSERT_TRUE(silent.Start({"--link", DosDevicePath(8), "--fault", "silence@5"})) << silent.Error();
    ChildProcess station;
    ASSERT_TRUE(station.Start({Prefix().winePath, ToolPath("glyphstation"), "--silence", "0", "--job", "load", "8"},
                              Prefix().environment))
        << station.Error();
    station.CloseInput();
    ASSERT_TRUE(station.WaitForOutput("COM8 glyphload2 started", std::chrono::seconds(60))) << station.Stdout();
    // Killed as soon as the tool's process shows, while the station may
    // still be starting it: the tool must be in its job from the first.
    std::vector<pid_t> tools;
    for (int i = 0; i < 7500 && tools.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tools = ProcessesRunning("glyphload2.exe 8");
    }
    ASSERT_EQ(tools.size(), 1u);
    ASSERT_TRUE(station.Signal(SIGKILL));
    EXPECT_EQ(station.WaitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = kill(tools[0], 0) != 0 && errno == ESRCH;
    }
    EXPECT_TRUE(gone) << "glyphload2.exe " << tools[0] << " outlived the station";
}

// The station under Wine in a Unix terminal (tmux), run through `runner`
// (nothing, or a command that takes it as its arguments): its screen once
// the shell has printed "station exit", within the bound.
std::string ScreenUnderTmux(const std::string& arguments, const std::string& runner = "") {
    std::string command = "env";
    for (const std::string& entry : Prefix().environment) {
        command += " '" + entry + "'";
    }
    command += " TERM=xterm LC_ALL=C.UTF-8 " + runner + " " + Prefix().winePath + " " + ToolPath("glyphstation") + " " +
               arguments + "; echo station exit $?; sleep 60";
    std::string socket = "glyphstation-wine-" + std::to_string(getpid());
    std::string tmux = FindOnPath("tmux");
    EXPECT_EQ(RunBounded({tmux, "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s", "station", "-x", "100",
                          "-y", "30", command},
                         {"PATH=/usr/bin:/bin"}, std::chrono::seconds(10)),
              0);
    std::string screen;
    for (int i = 0; i < 600 && screen.find("station exit") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen.clear();
        RunBounded({tmux, "-L", socket, "capture-pane", "-p", "-t", "station"}, {"PATH=/usr/bin:/bin"},
                   std::chrono::seconds(10), &screen);
    }
    RunBounded({tmux, "-L", socket, "kill-server"}, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(10));
    return screen;
}

// A terminal under Wine takes the virtual-terminal mode and still prints the
// escape sequences as text: the station sees that and prints plain lines.
TEST_F(WineStation, AConsoleThatShowsEscapesAsTextGetsPlainLines) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    if (FindOnPath("tmux").empty()) {
        GTEST_SKIP() << "tmux not installed";
    }
    unlink(DosDevicePath(9).c_str());  // COM9: no device, ends at once
    std::string screen = ScreenUnderTmux("--job load 9");
    EXPECT_NE(screen.find("station exit 1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("COM9 glyphload2 started\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("COM9 glyphload2 no port, 0 blocks: COM9: CreateFile Error"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[K"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[0m"), std::string::npos) << screen;
}

// No key reaches a Windows program under Wine in a Unix terminal: the
// fixture says so at its start instead of waiting for keys in silence.
TEST_F(WineStation, TheFixtureSaysNoKeyReachesItInAUnixTerminal) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    if (FindOnPath("tmux").empty()) {
        GTEST_SKIP() << "tmux not installed";
    }
    unlink(DosDevicePath(9).c_str());
    // Nothing ends the fixture here but the bound.
    std::string screen = ScreenUnderTmux("--watch --until 1 9", "timeout --foreground 10");
    EXPECT_NE(screen.find("(no key reaches the station under Wine in a Unix terminal"), std::string::npos) << screen;
}

}  // namespace
}  // namespace winetest
