// The ways a station's run ends in real life, each with silent boards whose
// tools would otherwise wait for ever: a signal (Ctrl+C, a closed terminal, a
// request to end), the station killed outright, a tool behind a wrapper
// script, a tool that cannot run, and a record file that stops taking bytes.
// Afterwards no tool is left running and every record is in the file whole.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "cpusim_process.h"
#include "image_part.h"
#include "file_text.h"
#include "station_process.h"
#include "tool_process.h"
#include "temp_folder.h"

namespace {
using testsupport::CpusimProcess;

using testsupport::FileLines;

bool Gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits, bounded, until every process is gone; the ones still there.
std::vector<pid_t> StillThere(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<pid_t> left;
    do {
        left.clear();
        for (pid_t pid : pids) {
            if (!Gone(pid)) {
                left.push_back(pid);
            }
        }
        if (left.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return left;
}

// Every process below `pid`, children first.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> all = ChildrenOf(pid);
    for (size_t i = 0; i < all.size(); ++i) {
        for (pid_t grandchild : ChildrenOf(all[i])) {
            all.push_back(grandchild);
        }
    }
    return all;
}

// Boards that go silent after the write request and five blocks.
class SilentBoards : public testing::Test {
protected:
    std::vector<std::string> Start(const std::vector<int>& ports) {
        std::vector<std::string> environment;
        for (int port : ports) {
            auto board = std::make_unique<CpusimProcess>();
            EXPECT_TRUE(board->Start({"--fault", "silence@5"})) << board->Error();
            environment.push_back("COM" + std::to_string(port) + "=" + board->PtyPath());
            boards_.push_back(std::move(board));
        }
        return environment;
    }

    // Waits until the station runs `count` processes below it that reach
    // the silent stretch (the tools, or wrappers and their tools).
    std::vector<pid_t> WaitForTools(StationProcess* station, size_t count) {
        EXPECT_TRUE(
            station->WaitForOutput(" glyphload2 started\n", static_cast<int>(boards_.size()), std::chrono::seconds(10)))
            << station->Out();
        std::vector<pid_t> tools;
        for (int i = 0; i < 250 && tools.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            tools = Descendants(station->Pid());
        }
        EXPECT_EQ(tools.size(), count);
        for (auto& board : boards_) {
            int frames = 0;
            for (int i = 0; i < 250 && frames < 6; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                frames = 0;
                for (const std::string& line : FileLines(board->TranscriptPath())) {
                    frames += line.rfind("RX ", 0) == 0 ? 1 : 0;
                }
            }
            EXPECT_EQ(frames, 6) << board->PtyPath();
        }
        return tools;
    }

    std::vector<std::unique_ptr<CpusimProcess>> boards_;
};

TEST_F(SilentBoards, EachSignalStopsEveryToolRecordsItsBoardAndEndsWithItsStatus) {
    struct Case {
        int signalNumber;
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGHUP, 129}, {SIGTERM, 143}};
    for (const Case& c : cases) {
        boards_.clear();
        std::vector<std::string> environment = Start({61, 62});
        std::string log = testsupport::TempPath("records.jsonl");
        StationProcess station;
        ASSERT_TRUE(station.Start({"--silence", "0", "--log", log, "61", "62"}, environment));
        std::vector<pid_t> tools = WaitForTools(&station, 2);
        ASSERT_EQ(kill(station.Pid(), c.signalNumber), 0);
        EXPECT_EQ(station.Wait(std::chrono::seconds(10)), c.status) << c.signalNumber << station.Err();
        EXPECT_EQ(StillThere(tools, std::chrono::seconds(2)), std::vector<pid_t>{}) << c.signalNumber;
        std::vector<std::string> lines = FileLines(log);
        ASSERT_EQ(lines.size(), 2u) << c.signalNumber;
        for (const std::string& line : lines) {
            nlohmann::json record = nlohmann::json::parse(line);
            EXPECT_EQ(record["steps"][0]["outcome"], "interrupted") << line;
            EXPECT_EQ(record["steps"][0]["blocks"], 5) << line;
        }
        EXPECT_NE(station.Out().find("COM61 interrupted in "), std::string::npos) << station.Out();
        EXPECT_NE(station.Out().find("\n0 passed, 0 failed, 2 interrupted\n"), std::string::npos) << station.Out();
    }
}

TEST_F(SilentBoards, AStationKilledOutrightTakesItsToolsWithIt) {
    std::vector<std::string> environment = Start({63, 64});
    StationProcess station;
    ASSERT_TRUE(station.Start({"--silence", "0", "63", "64"}, environment));
    std::vector<pid_t> tools = WaitForTools(&station, 2);
    ASSERT_EQ(kill(station.Pid(), SIGKILL), 0);
    EXPECT_EQ(station.Wait(std::chrono::seconds(10)), 128 + SIGKILL);
    EXPECT_EQ(StillThere(tools, std::chrono::seconds(5)), std::vector<pid_t>{});
}

// The tools in a folder of their own, each a script that runs the real tool
// as its child (not in its place, as a wrapper that logs or sets up would).
std::string WrappedTools() {
    std::string folder = testsupport::TempPath("tools");
    mkdir(folder.c_str(), 0755);
    for (const char* tool : {"glyphload2", "glyphcheck2", "glyphcheck1"}) {
        std::string path = folder + "/" + tool;
        std::ofstream(path) << "#!/bin/sh\n\"" << ToolDirectory() << "/" << tool << "\" \"$@\"\nexit $?\n";
        chmod(path.c_str(), 0755);
    }
    return folder;
}

TEST_F(SilentBoards, AToolBehindAWrapperIsStoppedWithIt) {
    struct Case {
        const char* how;
        std::vector<std::string> arguments;
        int signalNumber;  // sent to the station, or 0
        int status;
        const char* outcome;
    };
    const Case cases[] = {
        {"silence", {"--silence", "1"}, 0, 1, "no answer"},
        {"ctrl+c", {"--silence", "0"}, SIGINT, 130, "interrupted"},
    };
    std::string tools = WrappedTools();
    for (const Case& c : cases) {
        boards_.clear();
        std::vector<std::string> environment = Start({65});
        std::string log = testsupport::TempPath("records.jsonl");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--tools", tools, "--log", log, "65"});
        StationProcess station;
        ASSERT_TRUE(station.Start(arguments, environment));
        std::vector<pid_t> processes = WaitForTools(&station, 2);  // the script and its tool
        if (c.signalNumber != 0) {
            ASSERT_EQ(kill(station.Pid(), c.signalNumber), 0);
        }
        EXPECT_EQ(station.Wait(std::chrono::seconds(15)), c.status) << c.how << station.Out() << station.Err();
        EXPECT_EQ(StillThere(processes, std::chrono::seconds(2)), std::vector<pid_t>{}) << c.how;
        std::vector<std::string> lines = FileLines(log);
        ASSERT_EQ(lines.size(), 1u) << c.how;
        EXPECT_EQ(nlohmann::json::parse(lines[0])["steps"][0]["outcome"], c.outcome) << c.how;
    }
}

// A tool that cannot be started is refused before any board is touched.
TEST(StationStart, AToolThatCannotRunIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string content;  // the file in glyphcheck2's place; empty: a directory
        mode_t mode;
        std::string reason;
    };
    const Case cases[] = {
        {"no run bit", "#!/bin/sh\nexit 0\n", 0644, "not executable (no run permission)"},
        {"a directory", "", 0755, "a directory, not a program"},
        {"a Windows program", std::string("MZ\x90\x00", 4) + "PE", 0755, "a Windows program, not one for this system"},
    };
    for (const Case& c : cases) {
        std::string folder = testsupport::TempPath("tools");
        mkdir(folder.c_str(), 0755);
        for (const char* tool : {"glyphload2", "glyphcheck1"}) {
            ASSERT_EQ(symlink((ToolDirectory() + "/" + tool).c_str(), (folder + "/" + tool).c_str()), 0);
        }
        std::string path = folder + "/glyphcheck2";
        if (c.content.empty()) {
            mkdir(path.c_str(), c.mode);
        } else {
            std::ofstream(path, std::ios::binary) << c.content;
            chmod(path.c_str(), c.mode);
        }
        // Port 3 names no device: had the job started, the load would have
        // been tried and said "no port" on standard output.
        StationResult run =
            RunStation({"--tools", folder, "3"}, {"COM3=/dev/glyph-no-such-board"}, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.err, "glyphstation: cannot run the tool " + path + ": " + c.reason + " (see --tools)\n");
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// A file system that fills up part way through a record: the part that went
// in is cut off again, the station names the board whose record is lost, and
// the next record starts on a line of its own.
TEST(StationRecords, ARecordThatDoesNotFitLeavesTheFileAsItWas) {
    CpusimProcess board;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board.Start()) << board.Error();
    std::vector<std::string> environment = {"COM66=" + board.PtyPath()};
    std::string log = testsupport::TempPath("records.jsonl");
    const std::string earlier = "{\"earlier\":\"record\"}\n";
    std::ofstream(log, std::ios::binary) << earlier;

    // Room for 40 more bytes, which a record outgrows: the write stops part
    // way, as on a full disk. The limit binds the station alone; its outputs
    // reach their files through pipes, which no such limit touches.
    std::string command = "prlimit --fsize=" + std::to_string(earlier.size() + 40) + " -- " + ToolDirectory() +
                          "/glyphstation --job check1 --log " + log + " 66 > >(cat) 2> >(cat >&2)";
    testsupport::ChildProcess full;
    ASSERT_TRUE(full.Start({"/bin/bash", "-c", command}, {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", environment[0]}));
    full.CloseInput();
    EXPECT_EQ(full.WaitForExit(std::chrono::seconds(30)), 1) << full.Stdout() << full.Stderr();
    EXPECT_EQ(testsupport::ReadWholeFile(log), earlier);
    EXPECT_NE(
        full.Stderr().find("glyphstation: record not written: COM66 round 1 try 1: " + log + ": File too large\n"),
        std::string::npos)
        << full.Stderr();
    EXPECT_NE(full.Stderr().find("glyphstation: 1 record could not be written to " + log), std::string::npos)
        << full.Stderr();

    StationResult next = RunStation({"--job", "check1", "--log", log, "66"}, environment);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    std::vector<std::string> lines = FileLines(log);
    ASSERT_EQ(lines.size(), 2u) << testsupport::ReadWholeFile(log);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["result"], "passed");
}
}  // namespace
