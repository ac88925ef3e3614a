// The station as a fixture: slots that start their board when its device
// appears (a link the test makes, as udev makes /dev/serial/by-path links) or
// when the slot's key is pressed, never serve a board left in place twice,
// and the load-if-needed step that writes part 2 only where it is needed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "console_lines.h"
#include "file_text.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "json_lines.h"
#include "station_process.h"
#include "tool_process.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testsupport::CpusimProcess;

using testsupport::FileLines;
using testsupport::JsonLinesIn;

Bytes Part(const ImagePart& part) {
    return Bytes(part.bytes, part.bytes + part.size);
}

// A board holding part 1, appearing at `link` once started.
std::unique_ptr<CpusimProcess> Board(const std::string& link, const std::vector<std::string>& faults = {}) {
    auto board = std::make_unique<CpusimProcess>();
    EXPECT_TRUE(board->PutStoreFile(PART1_FILE_NAME, Part(IMAGE_PART1)));
    std::vector<std::string> options = {"--link", link};
    options.insert(options.end(), faults.begin(), faults.end());
    EXPECT_TRUE(board->Start(options)) << board->Error();
    return board;
}

// Waits until the station's output holds `text` `count` times.
bool WaitFor(StationProcess* station, const std::string& text, int count = 1) {
    return station->WaitForOutput(text, count, 20s);
}

TEST(Fixture, EachBoardStartsOnArrivalOnceUntilTheLotIsDone) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slot1 = folder + "/slot1";
    std::string slot2 = folder + "/slot2";
    std::string log = testsupport::TempPath("records.jsonl");
    StationProcess station;
    ASSERT_TRUE(station.Start(
        {"--watch", "--settle", "0.3", "--until", "2", "--job", "check1", "--log", log, slot1, slot2}, {}));
    ASSERT_TRUE(WaitFor(&station, slot2 + " waiting for a board\n")) << station.Out();

    // A board whose part 1 differs: shown and recorded as failed.
    auto failing = std::make_unique<CpusimProcess>();
    Bytes part1 = Part(IMAGE_PART1);
    part1[50 * IMAGE_BLOCK_SIZE + 3] ^= 0x21;
    ASSERT_TRUE(failing->PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(failing->Start({"--link", slot2})) << failing->Error();
    ASSERT_TRUE(WaitFor(&station, slot2 + " failed in ")) << station.Out();

    // A board arrives on slot 1 and passes; left in place, it is not served
    // again.
    auto first = Board(slot1);
    ASSERT_TRUE(WaitFor(&station, slot1 + " passed in ")) << station.Out();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(CountOccurrences(station.Out(), slot1 + " glyphcheck1 started"), 1) << station.Out();

    // Taken away, and a fresh board put in: that one is served, and with it
    // the lot of two passed boards is done.
    first.reset();
    ASSERT_TRUE(WaitFor(&station, slot1 + " board removed\n")) << station.Out();
    auto second = Board(slot1);
    EXPECT_EQ(station.Wait(20s), 1) << station.Out() << station.Err();  // one board failed
    EXPECT_EQ(CountOccurrences(station.Out(), slot1 + " glyphcheck1 started"), 2) << station.Out();
    EXPECT_NE(station.Out().find("passed 2  failed 1  yield 67%  lot 2/2"), std::string::npos) << station.Out();
    EXPECT_NE(station.Out().find("lot complete: 2 boards passed\n"), std::string::npos) << station.Out();

    std::vector<nlohmann::json> records = JsonLinesIn(log);
    ASSERT_EQ(records.size(), 3u);
    struct Expected {
        std::string port;
        int round;
        const char* result;
    };
    const Expected expected[] = {{slot2, 1, "failed"}, {slot1, 1, "passed"}, {slot1, 2, "passed"}};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["port"], expected[i].port) << i;
        EXPECT_EQ(records[i]["round"], expected[i].round) << i;
        EXPECT_EQ(records[i]["result"], expected[i].result) << i;
        EXPECT_EQ(records[i]["started_by"], "arrival") << i;
        EXPECT_EQ(records[i]["adapter"]["serial"], "") << "a pseudo-terminal is no USB device";
    }
    EXPECT_EQ(records[0]["steps"][0]["reason"], "VERIFY : NG at block 51");
}

// A port that did not open (its device a regular file) and a board whose
// step was interrupted are counted apart from the failed boards, as a round
// counts them; the yield is over the boards that ran to a verdict.
TEST(Fixture, HeaderCountsPortsThatDidNotOpenAndInterruptedBoardsApart) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string file = folder + "/file";
    std::string silent = folder + "/silent";
    StationProcess station;
    ASSERT_TRUE(station.Start(
        {"--watch", "--settle", "0.2", "--job", "check1", "--silence", "0", "--log", folder + "/r.jsonl", file, silent},
        {}));
    ASSERT_TRUE(WaitFor(&station, silent + " waiting for a board\n")) << station.Out();
    std::ofstream(file) << "not a port\n";
    ASSERT_TRUE(WaitFor(&station, file + " no port in ")) << station.Out();
    auto board = Board(silent, {"--fault", "silence@5"});
    ASSERT_TRUE(WaitFor(&station, silent + " glyphcheck1 started")) << station.Out();
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
    EXPECT_NE(station.Out().find("passed 0  failed 0  no port 1  interrupted 1  yield -"), std::string::npos)
        << station.Out();
}

// A board pulled while its job runs: the job ends, the board is said to be
// gone, and it counts as removed, not failed: it was never judged, and is not
// tried again.
TEST(Fixture, ABoardPulledMidJobIsSaidToBeRemoved) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slot = folder + "/slot";
    StationProcess station;
    ASSERT_TRUE(station.Start(
        {"--watch", "--settle", "0.2", "--job", "check1", "--silence", "2", "--retries", "2", slot}, {}));
    ASSERT_TRUE(WaitFor(&station, slot + " waiting for a board\n")) << station.Out();
    auto board = Board(slot, {"--fault", "silence@5"});
    ASSERT_TRUE(WaitFor(&station, slot + " glyphcheck1 started")) << station.Out();
    board.reset();
    ASSERT_TRUE(WaitFor(&station, slot + " board removed\n")) << station.Out();
    size_t verdict = station.Out().find(slot + " removed in ");
    EXPECT_LT(verdict, station.Out().find(slot + " board removed\n")) << station.Out();
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
    EXPECT_EQ(CountOccurrences(station.Out(), slot + " glyphcheck1 started"), 1) << station.Out();
    EXPECT_NE(station.Out().find("passed 0  failed 0  removed 1  yield -"), std::string::npos) << station.Out();
}

// The name left in place but pointing at another device (a link made
// anew, as udev does for an adapter swapped within one look): a new board.
TEST(Fixture, AnotherDeviceBehindTheNameIsANewBoard) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slot = folder + "/slot";
    std::string log = folder + "/r.jsonl";
    StationProcess station;
    ASSERT_TRUE(
        station.Start({"--watch", "--settle", "0.2", "--until", "2", "--job", "check1", "--log", log, slot}, {}));
    ASSERT_TRUE(WaitFor(&station, slot + " waiting for a board\n")) << station.Out();
    auto first = Board(slot);
    ASSERT_TRUE(WaitFor(&station, slot + " passed in ")) << station.Out();
    auto second = std::make_unique<CpusimProcess>();
    ASSERT_TRUE(second->PutStoreFile(PART1_FILE_NAME, Part(IMAGE_PART1)));
    ASSERT_TRUE(second->Start()) << second->Error();
    std::string swap = folder + "/swap";
    ASSERT_EQ(symlink(second->PtyPath().c_str(), swap.c_str()), 0);
    ASSERT_EQ(rename(swap.c_str(), slot.c_str()), 0);
    EXPECT_EQ(station.Wait(20s), 0) << station.Out() << station.Err();
    EXPECT_EQ(CountOccurrences(station.Out(), slot + " glyphcheck1 started"), 2) << station.Out();
    EXPECT_EQ(JsonLinesIn(log).size(), 2u);
}

// A record the file does not take is held, and no new board starts until it
// is written; it is written, in order, once the file takes records again.
TEST(Fixture, ARecordThatCannotBeWrittenHoldsNewBoardsBack) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string lot = folder + "/lot";
    mkdir(lot.c_str(), 0755);
    std::string log = lot + "/records.jsonl";
    std::string slot1 = folder + "/slot1";
    std::string slot2 = folder + "/slot2";
    StationProcess station;
    ASSERT_TRUE(station.Start(
        {"--watch", "--settle", "0.2", "--until", "2", "--job", "check1", "--log", log, slot1, slot2}, {}));
    ASSERT_TRUE(WaitFor(&station, slot2 + " waiting for a board\n")) << station.Out();
    ASSERT_EQ(std::system(("rm -rf " + lot).c_str()), 0);
    auto first = Board(slot1);
    ASSERT_TRUE(WaitFor(&station, "records cannot be written: no new board starts until they can")) << station.Out();
    auto second = Board(slot2);
    // Given the time to start, it does not.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(station.Out().find(slot2 + " glyphcheck1 started"), std::string::npos) << station.Out();
    ASSERT_EQ(mkdir(lot.c_str(), 0755), 0);
    EXPECT_EQ(station.Wait(20s), 0) << station.Out() << station.Err();
    std::string out = station.Out();
    EXPECT_LT(out.find("records written again"), out.find(slot2 + " glyphcheck1 started")) << out;
    std::vector<nlohmann::json> records = JsonLinesIn(log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["port"], slot1);
    EXPECT_EQ(records[1]["port"], slot2);
}

// A CSV record file removed while the fixture runs is started afresh with
// its header, the station says so, and the next start takes the file.
TEST(Fixture, ARecordFileRemovedWhileRunningIsStartedAfreshWithItsHeader) {
    std::string slot = testsupport::TempPath("slot1");
    std::string log = testsupport::TempPath("records.csv");
    StationProcess station;
    ASSERT_TRUE(
        station.Start({"--watch", "--settle", "0.3", "--until", "2", "--job", "check1", "--log", log, slot}, {}));
    ASSERT_TRUE(WaitFor(&station, slot + " waiting for a board\n")) << station.Out();
    auto first = Board(slot);
    ASSERT_TRUE(WaitFor(&station, slot + " passed in ")) << station.Out();
    ASSERT_EQ(unlink(log.c_str()), 0);
    first.reset();
    ASSERT_TRUE(WaitFor(&station, slot + " board removed\n")) << station.Out();
    auto second = Board(slot);
    EXPECT_EQ(station.Wait(20s), 0) << station.Out() << station.Err();
    EXPECT_NE(station.Out().find("record file " + log +
                                 " was removed while the station ran: started afresh with its header\n"),
              std::string::npos)
        << station.Out();
    std::vector<std::string> lines = FileLines(log);
    ASSERT_EQ(lines.size(), 2u) << testsupport::ReadWholeFile(log);
    EXPECT_EQ(lines[0].rfind("time,station,round,", 0), 0u) << lines[0];

    // The next start takes the file: its header is this job's.
    StationResult again = RunStation({"--job", "check1", "--log", log, "/tmp/glyph-no-such-board"}, {}, 30s);
    EXPECT_EQ(again.status, 1) << again.out << again.err;
    EXPECT_EQ(FileLines(log).size(), 3u) << again.err;
}

TEST(Fixture, KeysNeedATerminal) {
    StationResult run = RunStation({"--watch", "--until", "1", "/tmp/glyph-no-such-slot"}, {}, 1s);
    EXPECT_NE(run.out.find("(keys start slots only on a terminal: here each slot starts when its board arrives)\n"),
              std::string::npos)
        << run.out;
}

// One board of a load-if-needed run: what it holds, how it answers, and what
// the station must make of it.
struct IfNeededCase {
    const char* what;
    int port;
    bool part2;      // the board holds part 2
    int wrongBlock;  // part 2's block with a wrong byte, 0 for none
    std::vector<std::string> boardOptions;
    const char* result;
    std::vector<std::string> outcomes;  // probe, load, check2, check1
    const char* probeReason;
};

// Runs the station over the boards with --job load-if-needed,check1 and the
// extra station options, and checks each board's record and what its part 2
// holds after: written where the write was needed, untouched elsewhere.
std::map<std::string, nlohmann::json> RunLoadIfNeeded(const std::vector<IfNeededCase>& cases,
                                                      const std::vector<std::string>& stationOptions) {
    std::vector<std::unique_ptr<CpusimProcess>> boards;
    std::vector<Bytes> before;  // each board's part 2 as put in
    std::vector<std::string> environment;
    int lowest = cases.front().port;
    int highest = cases.back().port;
    for (const IfNeededCase& c : cases) {
        auto board = std::make_unique<CpusimProcess>();
        EXPECT_TRUE(board->PutStoreFile(PART1_FILE_NAME, Part(IMAGE_PART1)));
        if (c.part2) {
            Bytes part2 = Part(IMAGE_PART2);
            if (c.wrongBlock > 0) {
                part2[(c.wrongBlock - 1) * IMAGE_BLOCK_SIZE + 9] ^= 0x40;
            }
            EXPECT_TRUE(board->PutStoreFile(PART2_FILE_NAME, part2));
            // A time long past: any write to the file shows in it.
            const timeval past[2] = {{946684800, 0}, {946684800, 0}};
            EXPECT_EQ(utimes((board->StoreDir() + "/" + PART2_FILE_NAME).c_str(), past), 0);
            before.push_back(part2);
        } else {
            before.emplace_back();
        }
        EXPECT_TRUE(board->Start(c.boardOptions)) << board->Error();
        environment.push_back("COM" + std::to_string(c.port) + "=" + board->PtyPath());
        boards.push_back(std::move(board));
    }
    std::string log = testsupport::TempPath("records.jsonl");
    std::vector<std::string> arguments = {"--job", "load-if-needed,check1", "--silence", "1", "--log", log};
    arguments.insert(arguments.end(), stationOptions.begin(), stationOptions.end());
    arguments.push_back(std::to_string(lowest) + "-" + std::to_string(highest));
    StationResult run = RunStation(arguments, environment, 60s);
    bool anyFailed = false;
    for (const IfNeededCase& c : cases) {
        anyFailed = anyFailed || std::string(c.result) != "passed";
    }
    EXPECT_EQ(run.status, anyFailed ? 1 : 0) << run.out << run.err;
    std::map<std::string, nlohmann::json> byPort;
    for (const nlohmann::json& record : JsonLinesIn(log)) {
        byPort[record["port"].get<std::string>()] = record;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const IfNeededCase& c = cases[i];
        nlohmann::json record = byPort[std::to_string(c.port)];
        EXPECT_EQ(record["steps"].size(), 4u) << c.what;
        if (record["steps"].size() != 4u) {
            continue;
        }
        EXPECT_EQ(record["result"], c.result) << c.what;
        const char* tools[] = {"glyphcheck2", "glyphload2", "glyphcheck2", "glyphcheck1"};
        for (size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(record["steps"][s]["tool"], tools[s]) << c.what;
            EXPECT_EQ(record["steps"][s]["outcome"], c.outcomes[s]) << c.what << " step " << s;
        }
        EXPECT_EQ(record["steps"][0]["reason"], c.probeReason) << c.what;
        // A board that passed holds the image part; one that failed holds
        // what it held before: nothing was written to it.
        Bytes stored;
        bool held = boards[i]->ReadStoreFile(PART2_FILE_NAME, &stored);
        EXPECT_EQ(held, c.part2 || std::string(c.result) == "passed") << c.what;
        EXPECT_TRUE(stored == (std::string(c.result) == "passed" ? Part(IMAGE_PART2) : before[i])) << c.what;
        struct stat info {};
        bool written = c.outcomes[1] == "passed";
        if (c.part2 && stat((boards[i]->StoreDir() + "/" + PART2_FILE_NAME).c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mtime != 946684800, written) << c.what;
        }
    }
    return byPort;
}

// load-if-needed: the write only where part 2 is not what the board holds,
// verified after; nothing written to a board that does not answer or reports
// an error once its file is being read. A board that answers the READ itself
// with an ERROR, in whatever words, cannot read the file out: it is written.
TEST(Fixture, LoadIfNeededWritesOnlyWhereNeeded) {
    const std::vector<std::string> written = {"differs", "passed", "passed", "passed"};
    const std::vector<std::string> failedProbe = {"failed", "skipped", "skipped", "skipped"};
    const std::vector<IfNeededCase> cases = {
        {"holds part 2", 81, true, 0, {}, "passed", {"passed", "skipped", "skipped", "passed"}, ""},
        {"no part 2", 82, false, 0, {}, "passed", written, "ERROR(CPU側で検出：FILE NOT FOUND)"},
        {"a wrong byte", 83, true, 40, {}, "passed", written, "VERIFY : NG at block 40"},
        {"silent",
         84,
         true,
         10,
         {"--fault", "silence@3"},
         "failed",
         {"no answer", "skipped", "skipped", "skipped"},
         "no output for 1 s after 2 blocks"},  // blocks 1 and 2 read
        // An error the board reports while it reads out the right part 2
        // proves nothing about the part: the board fails, nothing written.
        {"an error in the read", 85, true, 0, {"--fault", "error@10/1"}, "failed", failedProbe,
         "ERROR(CPU側で検出：FAULT)"},
        // A fresh board whose words for a missing file are its own.
        {"no part 2, other words", 86, false, 0, {"--missing-text", "NO FILE"}, "passed", written,
         "ERROR(CPU側で検出：NO FILE)"},
        // The READ refused outright: the file could not be read; written.
        {"the read refused", 87, true, 0, {"--fault", "error@1/1"}, "passed", written, "ERROR(CPU側で検出：FAULT)"},
    };
    std::map<std::string, nlohmann::json> byPort = RunLoadIfNeeded(cases, {});
    EXPECT_EQ(byPort["81"]["steps"][1]["reason"], "holds part 2 already");
}

// A factory that names its boards' texts for a missing file: only those,
// answering the READ, ask for the write; any other ERROR fails the board.
TEST(Fixture, LoadIfNeededWithNamedMissingFileTexts) {
    const std::vector<IfNeededCase> cases = {
        {"its board's words", 91, false, 0, {"--missing-text", "NO FILE"}, "passed",
         {"differs", "passed", "passed", "passed"}, "ERROR(CPU側で検出：NO FILE)"},
        {"the other words", 92, false, 0, {}, "failed", {"failed", "skipped", "skipped", "skipped"},
         "ERROR(CPU側で検出：FILE NOT FOUND)"},
        {"the read refused", 93, true, 0, {"--fault", "error@1/1"}, "failed",
         {"failed", "skipped", "skipped", "skipped"}, "ERROR(CPU側で検出：FAULT)"},
    };
    RunLoadIfNeeded(cases, {"--missing-file-text", "NO FILE", "--missing-file-text", "E42"});
}
}  // namespace
