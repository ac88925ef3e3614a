// glyphstation against several simulated boards at once, with the real
// tools: outcomes, summary, records, retries and Ctrl+C. Boards run unpaced,
// so a healthy board's whole job takes a fraction of a second.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "e2e_support.h"
#include "record_csv.h"
#include "station_process.h"
#include "file_text.h"
#include "temp_folder.h"

namespace {
using testsupport::CpusimProcess;

using testsupport::TextLines;

// A board for the station: part 1 in its store unless told otherwise, with
// cpusim options for its faults.
struct BoardSetup {
    int port;
    // Arguments given to the board's Start, such as a --fault spec.
    std::vector<std::string> options;
    // When false the board's store lacks part 1, and glyphcheck1 fails with the tool's FILE NOT
    // FOUND (COM18 below).
    bool part1 = true;
    int wrongBlock = 0;    // part 1's block holding one wrong byte, 0 for none
    bool missing = false;  // no board: COM<port> names a device that is not there
};

// Owns the simulated boards for the whole test: each test starts its boards with StartBoards, then
// runs the station with the environment it returns.
class StationTest : public testing::Test {
protected:
    // Starts the boards; the environment entries that name them.
    std::vector<std::string> StartBoards(const std::vector<BoardSetup>& setups) {
        // One COM<port>=<device> entry per setup, in setup order.
        std::vector<std::string> environment;
        for (const BoardSetup& setup : setups) {
            std::string name = "COM" + std::to_string(setup.port) + "=";
            // A missing board starts no process and gets no entry in `boards`, so later checks use
            // boards.count to tell it from a real one.
            if (setup.missing) {
                environment.push_back(name + "/dev/glyph-no-such-board");
                continue;
            }
            auto board = std::make_unique<CpusimProcess>();
            Bytes part1 = PartBytes(IMAGE_PART1);
            // Damages byte 100 of the given block, counting blocks from 1: block 51 gives offset
            // 50 * IMAGE_BLOCK_SIZE + 100. XOR with a nonzero constant always changes the byte.
            if (setup.wrongBlock > 0) {
                part1[(setup.wrongBlock - 1) * IMAGE_BLOCK_SIZE + 100] ^= 0x5a;
            }
            if (setup.part1) {
                EXPECT_TRUE(board->PutStoreFile(PART1_FILE_NAME, part1));
            }
            EXPECT_TRUE(board->Start(setup.options)) << board->Error();
            environment.push_back(name + board->PtyPath());
            // Kept by port number so each process outlives the station run and the test can read
            // its store and transcript afterwards.
            boards[setup.port] = std::move(board);
        }
        return environment;
    }

    std::map<int, std::unique_ptr<CpusimProcess>> boards;
};

// The record of each port (the last try), from a JSON Lines file.
std::map<std::string, nlohmann::json> JsonRecords(const std::string& path, size_t* count) {
    std::map<std::string, nlohmann::json> records;
    std::vector<std::string> lines = TextLines(testsupport::ReadWholeFile(path));
    *count = lines.size();
    for (const std::string& line : lines) {
        // Parsing without exceptions turns a bad line into a discarded value. That value fails the
        // test and is skipped, so the reading of the other lines goes on.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << line;
        if (!record.is_discarded()) {
            // A later line overwrites an earlier one for the same port, so a retried board keeps
            // its last try, while count still holds every line.
            records[record["port"].get<std::string>()] = record;
        }
    }
    return records;
}

// Eight boards at once, one for each outcome the station must tell apart: port 17 has no process
// and port 18 no part 1.
TEST_F(StationTest, EightBoardsWithMixedOutcomes) {
    std::vector<BoardSetup> setups = {
        {11, {}},
        {12, {}},
        {13, {}},
        {14, {}, true, 51},                  // part 1 with a wrong byte in block 51
        {15, {"--fault", "silence@30/1"}},   // goes silent in the write
        {16, {"--fault", "error0@10x3/1"}},  // asks for resends, still passes
        {17, {}, true, 0, true},             // no board at all
        {18, {}, false},                     // no part 1 on the board
    };
    std::vector<std::string> environment = StartBoards(setups);
    std::string log = testsupport::TempPath("records.jsonl");
    // --silence 1 ends COM15's silent load after 1 s, which gives the "no output for 1 s" reason
    // below; any failed board makes the exit status 1.
    StationResult run = RunStation({"--silence", "1", "--log", log, "11-18"}, environment, std::chrono::seconds(60));
    ASSERT_EQ(run.status, 1) << run.out << run.err;

    // Summary: one row per board, then the count line.
    struct Row {
        const char* port;
        const char* row;
    };
    const Row rows[] = {
        {"COM11", "COM11  passed "},
        {"COM12", "COM12  passed "},
        {"COM13", "COM13  passed "},
        {"COM14", "  glyphcheck1  VERIFY : NG at block 51\n"},
        {"COM15", "  glyphload2   no output for 1 s after 30 blocks\n"},
        {"COM16", "COM16  passed "},
        {"COM17", "  glyphload2   COM17: CreateFile Error (/dev/glyph-no-such-board: No such file or directory)\n"},
        {"COM18", "  glyphcheck1  ERROR(CPU側で検出：FILE NOT FOUND)\n"},
    };
    // Only the text from the round header on is searched, so the summary rows are not matched by
    // the earlier event lines that carry the same reasons.
    std::string summary = run.out.substr(run.out.find("\nround 1\n"));
    for (const Row& row : rows) {
        EXPECT_NE(summary.find(row.row), std::string::npos) << row.port << "\n" << summary;
    }
    // 4 passed (11, 12, 13, 16), 3 failed (14 with a wrong byte, 15 silent, 18 without part 1), 1
    // no port (17): a board that goes silent counts as failed, not as no port.
    EXPECT_NE(summary.find("\n4 passed, 3 failed, 1 no port\n"), std::string::npos) << summary;
    // Through a pipe: plain event lines, no cursor movement.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find("COM14 glyphcheck1 started\n"), std::string::npos);
    EXPECT_NE(run.out.find("COM14 glyphcheck1 failed, 118 blocks: VERIFY : NG at block 51\n"), std::string::npos);
    EXPECT_NE(run.out.find("COM16 glyphload2 passed, 69 blocks\n"), std::string::npos);
    EXPECT_NE(run.out.find("COM17 glyphload2 no port, 0 blocks: COM17: CreateFile Error (/dev/glyph-no-such-board: No "
                           "such file or directory)\n"),
              std::string::npos);

    // Records, field by field.
    size_t count = 0;
    std::map<std::string, nlohmann::json> records = JsonRecords(log, &count);
    // One line per board: no retries were asked for, so each board had one try.
    EXPECT_EQ(count, 8u);
    struct Expected {
        const char* port;
        const char* result;
        std::vector<std::tuple<const char*, const char*, int, const char*>> steps;
    };
    // Ports 12 and 13 are only counted above. COM14 runs all three steps and its failing check
    // still reports 118 blocks. COM15's silent load stops at 30 blocks as "no answer", and the
    // later steps are skipped with 0 blocks. COM17 is "no port" in its step but "failed" as the
    // record's result.
    const Expected expected[] = {
        {"11",
         "passed",
         {{"glyphload2", "passed", 69, ""}, {"glyphcheck2", "passed", 68, ""}, {"glyphcheck1", "passed", 118, ""}}},
        {"14",
         "failed",
         {{"glyphload2", "passed", 69, ""},
          {"glyphcheck2", "passed", 68, ""},
          {"glyphcheck1", "failed", 118, "VERIFY : NG at block 51"}}},
        {"15",
         "failed",
         {{"glyphload2", "no answer", 30, "no output for 1 s after 30 blocks"},
          {"glyphcheck2", "skipped", 0, ""},
          {"glyphcheck1", "skipped", 0, ""}}},
        {"16",
         "passed",
         {{"glyphload2", "passed", 69, ""}, {"glyphcheck2", "passed", 68, ""}, {"glyphcheck1", "passed", 118, ""}}},
        {"17",
         "failed",
         {{"glyphload2", "no port", 0, "COM17: CreateFile Error (/dev/glyph-no-such-board: No such file or directory)"},
          {"glyphcheck2", "skipped", 0, ""},
          {"glyphcheck1", "skipped", 0, ""}}},
        {"18",
         "failed",
         {{"glyphload2", "passed", 69, ""},
          {"glyphcheck2", "passed", 68, ""},
          {"glyphcheck1", "failed", 0, "ERROR(CPU側で検出：FILE NOT FOUND)"}}},
    };
    // Every record, failed and no-port ones included, names the hashes of the image's two parts.
    std::string part1Hash = Sha256Hex(PartBytes(IMAGE_PART1));
    std::string part2Hash = Sha256Hex(PartBytes(IMAGE_PART2));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.port);
        ASSERT_EQ(records.count(e.port), 1u);
        const nlohmann::json& r = records[e.port];
        EXPECT_EQ(r["result"], e.result);
        EXPECT_EQ(r["round"], 1);
        EXPECT_EQ(r["try"], 1);
        EXPECT_EQ(r["station"], ExpectedHostName());
        EXPECT_EQ(r["part1_sha256"], part1Hash);
        EXPECT_EQ(r["part2_sha256"], part2Hash);
        std::string time = r["time"];
        // Length 20 with T at index 10 and Z at the end: a UTC time in whole seconds.
        EXPECT_EQ(time.size(), 20u) << time;  // 2026-01-31T12:00:00Z
        EXPECT_EQ(time.substr(10, 1) + time.substr(19), "TZ") << time;
        EXPECT_GT(r["seconds"].get<double>(), 0.0);
        int port = std::atoi(e.port);
        // The device is the board's pseudo-terminal, or for the missing board the path its COM17
        // entry named.
        EXPECT_EQ(r["device"], boards.count(port) ? boards[port]->PtyPath() : "/dev/glyph-no-such-board");
        ASSERT_EQ(r["steps"].size(), e.steps.size());
        for (size_t i = 0; i < e.steps.size(); ++i) {
            EXPECT_EQ(r["steps"][i]["tool"], std::get<0>(e.steps[i]));
            EXPECT_EQ(r["steps"][i]["outcome"], std::get<1>(e.steps[i]));
            EXPECT_EQ(r["steps"][i]["blocks"], std::get<2>(e.steps[i]));
            EXPECT_EQ(r["steps"][i]["reason"], std::get<3>(e.steps[i]));
        }
    }
    // What the healthy boards hold is the image's part 2, and the record's
    // hashes name it.
    for (int port : {11, 12, 13, 16}) {
        Bytes stored;
        // Read from each healthy board's own store after the run, so a wrong write shows here
        // whatever the tools reported.
        ASSERT_TRUE(boards[port]->ReadStoreFile(PART2_FILE_NAME, &stored)) << port;
        EXPECT_TRUE(stored == PartBytes(IMAGE_PART2)) << port;
        EXPECT_EQ(Sha256Hex(stored), records[std::to_string(port)]["part2_sha256"]);
    }
}

TEST_F(StationTest, RetryAfterOneTimeFaultRecordsBothTriesInCsv) {
    // Board 21 gets a one-time fault: its first try fails after 5 blocks (see the expected rows)
    // and its second passes. So --retries 2 leaves one retry unused and the status is 0.
    std::vector<std::string> environment = StartBoards({{21, {"--fault", "error@5/1"}}, {22, {}}});
    std::string log = testsupport::TempPath("records.csv");
    StationResult run = RunStation({"--retries", "2", "--log", log, "21", "22"}, environment, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("COM21 failed in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("s, trying again\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM21 glyphload2 started (try 2)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n2 passed, 0 failed\n"), std::string::npos) << run.out;

    std::vector<std::string> lines = TextLines(testsupport::ReadWholeFile(log));
    // A header plus three rows: COM21 try 1 and try 2, and COM22 try 1.
    ASSERT_EQ(lines.size(), 4u) << testsupport::ReadWholeFile(log);
    // 39 column names: three steps with their seconds, then who started the try, six adapter
    // fields, repeat, latency and the run facts.
    EXPECT_EQ(lines[0],
              "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256,"
              "step1_tool,step1_outcome,step1_blocks,step1_reason,step1_seconds,step2_tool,step2_outcome,step2_blocks,"
              "step2_reason,step2_seconds,step3_tool,step3_outcome,step3_blocks,step3_reason,step3_seconds,started_by,"
              "adapter_vendor_id,adapter_product_id,adapter_manufacturer,adapter_product,adapter_serial,"
              "adapter_location,repeat,adapter_latency_ms,unit,lot,operator,software,slot");
    // Columns after the time and the seconds, which vary: a step that ran
    // has its seconds (S here), one skipped none; the version is the build's.
    auto fields = [](const std::string& line) {
        // No field of these rows is quoted, so every comma divides.
        std::vector<std::string> cells(1);
        for (char c : line) {
            if (c == ',') {
                cells.emplace_back();
            } else {
                cells.back() += c;
            }
        }
        return cells;
    };
    std::string hashes = Sha256Hex(PartBytes(IMAGE_PART1)) + "," + Sha256Hex(PartBytes(IMAGE_PART2));
    std::map<std::string, std::string> expected = {
        {"21,1", "1,21," + boards[21]->PtyPath() + ",1,failed|" + hashes +
                     ",glyphload2,failed,5,ERROR(CPU側で検出：FAULT),S,glyphcheck2,skipped,0,,,glyphcheck1,skipped,0,,,"
                     "round,,,,,,,0,,,,,V,"},
        {"21,2", "1,21," + boards[21]->PtyPath() + ",2,passed|" + hashes +
                     ",glyphload2,passed,69,,S,glyphcheck2,passed,68,,S,glyphcheck1,passed,118,,S,round,,,,,,,0,,,,,V,"},
        {"22,1", "1,22," + boards[22]->PtyPath() + ",1,passed|" + hashes +
                     ",glyphload2,passed,69,,S,glyphcheck2,passed,68,,S,glyphcheck1,passed,118,,S,round,,,,,,,0,,,,,V,"},
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells = fields(lines[i]);
        ASSERT_EQ(cells.size(), 39u) << lines[i];
        EXPECT_EQ(cells[1], ExpectedHostName());
        // Cells 14, 19 and 24 are step1_seconds to step3_seconds. A value present must be a number
        // of at least 0 and becomes S; an empty one stays empty, as it does for a skipped step.
        for (size_t c : {14, 19, 24}) {
            if (!cells[c].empty()) {
                EXPECT_GE(std::stod(cells[c]), 0) << lines[i];
                cells[c] = "S";
            }
        }
        // Cell 37 is the software column, which must name glyphstation.
        EXPECT_EQ(cells[37].rfind("glyphstation ", 0), 0u) << lines[i];
        cells[37] = "V";
        // Rows are matched by port and try, not by their order in the file.
        std::string key = cells[3] + "," + cells[5];
        ASSERT_EQ(expected.count(key), 1u) << lines[i];
        // Cells 0, 1 and 7 (time, station, seconds) vary between runs and are left out of the
        // compared text. The head runs from round to result, and the tail from part1_sha256 on.
        std::string head = cells[2] + "," + cells[3] + "," + cells[4] + "," + cells[5] + "," + cells[6];
        std::string tail;
        for (size_t c = 8; c < cells.size(); ++c) {
            tail += "," + cells[c];
        }
        EXPECT_EQ(head + "|" + tail.substr(1), expected[key]) << lines[i];
        // Each expected row may be matched once: a second row with the same port and try then
        // fails the count check.
        expected.erase(key);
    }
}

// --silence 0 lets the tools wait on the boards that go silent after 5 blocks, so only the
// interrupt ends them.
TEST_F(StationTest, InterruptEndsEveryToolAndRecordsInterrupted) {
    std::vector<std::string> environment =
        StartBoards({{31, {"--fault", "silence@5"}}, {32, {"--fault", "silence@5"}}, {33, {"--fault", "silence@5"}}});
    std::string log = testsupport::TempPath("records.jsonl");
    StationProcess station;
    ASSERT_TRUE(station.Start({"--silence", "0", "--log", log, "31-33"}, environment));
    // Waits until all three tools have said they started, then polls up to 100 times at 20 ms for
    // three child processes of the station.
    ASSERT_TRUE(station.WaitForOutput(" glyphload2 started\n", 3, std::chrono::seconds(10))) << station.Out();
    std::vector<pid_t> tools;
    for (int i = 0; i < 100 && tools.size() < 3; ++i) {
        usleep(20000);
        tools = ChildrenOf(station.Pid());
    }
    ASSERT_EQ(tools.size(), 3u);
    // The tools reach the silent stretch: each board has taken the WRITE
    // request and DATA blocks 1 to 5, and answers no more.
    for (int port : {31, 32, 33}) {
        // Counts the RX lines of each board's transcript, polling up to 200 times at 25 ms.
        // Sending SIGINT only after 6 frames fixes the interrupted step's block count at 5.
        int frames = 0;
        for (int i = 0; i < 200 && frames < 6; ++i) {
            usleep(25000);
            frames = 0;
            for (const std::string& line : TextLines(testsupport::ReadWholeFile(boards[port]->TranscriptPath()))) {
                frames += line.rfind("RX ", 0) == 0 ? 1 : 0;
            }
        }
        ASSERT_EQ(frames, 6) << port;
    }
    ASSERT_EQ(kill(station.Pid(), SIGINT), 0);
    // 130 is 128 plus the number of SIGINT.
    EXPECT_EQ(station.Wait(std::chrono::seconds(10)), 130) << station.Out() << station.Err();
    for (pid_t tool : tools) {
        // kill with signal 0 sends nothing and fails with ESRCH once the process is gone, so each
        // tool must have ended.
        EXPECT_TRUE(kill(tool, 0) != 0 && errno == ESRCH) << "tool process " << tool << " still there";
    }
    EXPECT_NE(station.Out().find("\n0 passed, 0 failed, 3 interrupted\n"), std::string::npos) << station.Out();
    size_t count = 0;
    std::map<std::string, nlohmann::json> records = JsonRecords(log, &count);
    EXPECT_EQ(count, 3u);
    for (const std::string port : {"31", "32", "33"}) {
        ASSERT_EQ(records.count(port), 1u) << port;
        // The try's result is failed, while the step that was running is recorded as interrupted
        // with its 5 blocks taken, and the next step as skipped.
        EXPECT_EQ(records[port]["result"], "failed");
        EXPECT_EQ(records[port]["steps"][0]["outcome"], "interrupted");
        EXPECT_EQ(records[port]["steps"][0]["blocks"], 5);
        EXPECT_EQ(records[port]["steps"][1]["outcome"], "skipped");
    }
}

TEST_F(StationTest, AgainRunsTheSamePortsUntilQ) {
    struct Case {
        const char* input;
        int rounds;
        int questions;
    };
    // Enter for the next round; q, quit, exit, n, or the end of input ends;
    // anything else is asked again.
    const Case cases[] = {{"\nq\n", 2, 2},  {"\n\n", 3, 3},  {"q\n", 1, 1},      {"quit\n", 1, 1},
                          {"EXIT\n", 1, 1}, {"\nn\n", 2, 2}, {"yes\nq\n", 1, 2}, {"x\n\nq\n", 2, 3}};
    // The same two boards serve every case; each case runs its own station process.
    std::vector<std::string> environment = StartBoards({{51, {}}, {52, {}}});
    for (const Case& c : cases) {
        std::string log = testsupport::TempPath("records.jsonl");
        StationResult run = RunStation({"--job", "check1", "--again", "--log", log, "51-52"}, environment,
                                       std::chrono::seconds(30), c.input);
        // Every board passes, so ending by q or by the end of input gives status 0.
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(CountOccurrences(run.out, "Enter: next boards on the same ports, q: end\n"), c.questions) << c.input;
        std::vector<std::string> lines = TextLines(testsupport::ReadWholeFile(log));
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 * c.rounds)) << c.input;
        for (int round = 1; round <= c.rounds; ++round) {
            EXPECT_NE(run.out.find("\nround " + std::to_string(round) + "\n"), std::string::npos) << c.input;
            for (int board = 0; board < 2; ++board) {
                nlohmann::json record = nlohmann::json::parse(lines[2 * (round - 1) + board]);
                EXPECT_EQ(record["round"], round) << c.input;
                EXPECT_EQ(record["result"], "passed") << c.input;
            }
        }
        // The end gives the totals of every round, when there was more than one.
        std::string totals = "all " + std::to_string(c.rounds) + " rounds: " + std::to_string(2 * c.rounds) +
                             " passed, 0 failed\n";
        // The all-rounds totals line appears only after more than one round.
        EXPECT_EQ(run.out.find("all ") != std::string::npos, c.rounds > 1) << run.out;
        if (c.rounds > 1) {
            EXPECT_NE(run.out.find(totals), std::string::npos) << run.out;
        }
    }
}

// A device named by its path reaches the tools as that path: the board
// behind it is served, and the record names it as port and device.
TEST_F(StationTest, ADevicePathIsAPort) {
    // The environment StartBoards returns is not passed on: the station gets no COM entries, so
    // only the path itself can lead it to the board.
    StartBoards({{81, {}}});
    std::string path = boards[81]->PtyPath();
    std::string log = testsupport::TempPath("records.jsonl");
    StationResult run = RunStation({"--job", "check1", "--log", log, path}, {}, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(path + " glyphcheck1 passed, 118 blocks\n"), std::string::npos) << run.out;
    size_t count = 0;
    std::map<std::string, nlohmann::json> records = JsonRecords(log, &count);
    ASSERT_EQ(count, 1u);
    // The record is keyed by the path as given, and its device is the same path.
    ASSERT_EQ(records.count(path), 1u) << testsupport::ReadWholeFile(log);
    EXPECT_EQ(records[path]["device"], path);
    EXPECT_EQ(records[path]["result"], "passed");
}

// A slot named LABEL=PORT: the label is what the lines and the summary show,
// a path relative to the station's folder is a port as an absolute one is,
// and the tools and the record get the port itself.
TEST_F(StationTest, ALabelNamesTheSlotAndTheToolsGetThePort) {
    StartBoards({{82, {}}, {83, {}}});
    std::string folder = testsupport::TempPath("slots");
    mkdir(folder.c_str(), 0755);
    // s3 is a link to board 83's terminal; no COM83 entry is given, so only a path to the link
    // leads the station there.
    ASSERT_EQ(symlink(boards[83]->PtyPath().c_str(), (folder + "/s3").c_str()), 0);
    std::string log = testsupport::TempPath("records.jsonl");
    // The link from the folder the station runs in (the test's own).
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    std::string relative;
    // One "../" for each slash not at the end of the working directory climbs to the root: "/a/b"
    // gives "../../". The folder without its leading slash follows, giving a relative path to the
    // link.
    for (const char* c = here; *c != '\0'; ++c) {
        relative += *c == '/' && c[1] != '\0' ? "../" : "";
    }
    relative += folder.substr(1) + "/s3";
    // A1 names port 82, found through the COM82 entry; A2 names the link by its relative path.
    StationResult run = RunStation({"--job", "check1", "--log", log, "A1=82", "A2=" + relative},
                                   {"COM82=" + boards[82]->PtyPath()}, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    struct Expected {
        const char* label;
        std::string port;
    };
    // The record's port for A2 is the link's absolute path, not the text as typed nor the terminal
    // the link points to.
    const Expected expected[] = {{"A1", "82"}, {"A2", folder + "/s3"}};
    size_t count = 0;
    std::map<std::string, nlohmann::json> records = JsonRecords(log, &count);
    ASSERT_EQ(count, 2u);
    for (const Expected& e : expected) {
        EXPECT_NE(run.out.find(std::string(e.label) + " glyphcheck1 passed, 118 blocks\n"), std::string::npos)
            << run.out;
        // A summary row starts on a new line with its label padded by spaces.
        EXPECT_NE(run.out.find(std::string("\n") + e.label + "    passed"), std::string::npos) << run.out;
        ASSERT_EQ(records.count(e.port), 1u) << testsupport::ReadWholeFile(log);
        EXPECT_EQ(records[e.port]["result"], "passed");
    }
}

TEST(StationUsage, BadCommandLinesEndWithStatus2) {
    // A CSV record file kept for the whole job, not for check1 alone.
    std::string otherJob = testsupport::TempPath("records.csv");
    // A CSV file with a header other than the one the check1 job writes; the case below expects it
    // to be refused and left as it was.
    std::ofstream(otherJob) << "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256,"
                               "step1_tool,step1_outcome,step1_blocks,step1_reason,step2_tool,step2_outcome,"
                               "step2_blocks,step2_reason,step3_tool,step3_outcome,step3_blocks,step3_reason\n";
    // A link is one more spelling of the device it points to.
    std::string link = testsupport::TempPath("board-link");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // COM3 names /dev/ttyS2 and COM8 is pointed there by the environment below, so "3" and "8"
    // collide. Spellings with a doubled slash, a ".." part or a link are resolved before they are
    // compared. NaN, infinity and overflowing numbers are refused with the option's own range in
    // the message.
    const Case cases[] = {
        {{"3", "3"}, "port 3 is given twice"},
        {{"3-5", "4"}, "port 4 is given twice (in \"4\")"},
        {{"5-3"}, "bad port range \"5-3\": the first port is above the last"},
        {{"0"}, "bad port \"0\""},
        {{"3x"}, "bad port \"3x\""},
        {{"--job", "load,verify", "3"}, "unknown step \"verify\" in --job"},
        {{"--job", "load,load", "3"}, "step \"load\" appears twice in --job"},
        {{"--job", "check2,load", "3"}, "check2 would verify 1&000000.DAT before load writes it: put check2 after load"},
        {{"--silence", "-1", "3"}, "--silence"},
        {{"--retries", "x", "3"}, "--retries"},
        {{}, "PORT is required"},
        {{"--tools", "/nonexistent", "3"}, "cannot run the tool /nonexistent/glyphload2: No such file or directory"},
        {{"--silence", "nan", "3"}, "--silence needs a number of seconds from 0 to 86400, not nan"},
        {{"--silence", "inf", "3"}, "--silence needs a number of seconds from 0 to 86400, not inf"},
        {{"--silence", "1e999", "3"}, "--silence needs a number of seconds from 0 to 86400, not 1e999"},
        {{"--watch", "--settle", "nan", "3"}, "--settle needs a number of seconds from 0 to 600, not nan"},
        {{"--watch", "--settle", "-NaN", "3"}, "--settle needs a number of seconds from 0 to 600, not -NaN"},
        {{"--watch", "--settle", "-inf", "3"}, "--settle needs a number of seconds from 0 to 600, not -inf"},
        {{"--watch", "--settle", "infinity", "3"}, "--settle needs a number of seconds from 0 to 600, not infinity"},
        {{"--retries", "nan", "3"}, "--retries"},
        // In the station's own words, not a library's.
        {{"--silence", "2.5x", "3"}, "glyphstation: --silence needs a number of seconds from 0 to 86400, not 2.5x\n"},
        {{"--retries", "200", "3"}, "glyphstation: --retries needs a whole number from 0 to 100, not 200\n"},
        {{"--retries", "1.5", "3"}, "glyphstation: --retries needs a whole number from 0 to 100, not 1.5\n"},
        {{"--watch", "--until", "0", "3"}, "glyphstation: --until needs a whole number from 1 to 1000000, not 0\n"},
        {{"--retries", "inf", "3"}, "--retries"},
        {{"--watch", "--until", "nan", "3"}, "--until"},
        {{"--watch", "--until", "1e999", "3"}, "--until"},
        {{"3", "8"}, "COM3 and COM8 both name the device /dev/ttyS2"},
        {{"--log", "/nonexistent/records.jsonl", "3"}, "cannot keep the record: /nonexistent/records.jsonl: "},
        {{"--job", "check1", "--log", otherJob, "3"}, "holds records with other columns (another --job"},
        {{"/dev/ttyS2", "8"}, "/dev/ttyS2 and COM8 both name the device /dev/ttyS2"},
        {{"3", "/dev//ttyS2"}, "COM3 and /dev//ttyS2 both name the device /dev/ttyS2"},
        {{"/dev/pts/../ttyS2", "3"}, "/dev/pts/../ttyS2 and COM3 both name the device /dev/ttyS2"},
        {{link, "/dev/null"}, link + " and /dev/null both name the device /dev/null"},
        {{"--log", "", "3"}, "--log needs a file name"},
        {{"--watch", "--list"}, "--list and --watch do not go together"},
        {{"--watch", "--list", "3"}, "--list and --watch do not go together"},
        {{"--lot", "L\x1b[2J", "3"}, "--lot holds a control character"},
        {{"--operator", "", "3"}, "--operator is empty"},
        {{"--station", std::string(256, 's'), "3"}, "--station is longer than 255 bytes"},
        {{"--require-unit", "3"}, "--require-unit needs --watch (scanned serials), --units FILE or --ask-units"},
        {{"--watch", "--units", link, "3"}, "--units and --ask-units go with rounds"},
        {{"--watch", "--ask-units", "3"}, "--units and --ask-units go with rounds"},
        {{"--ask-units", "--units", link, "3"}, "--units and --ask-units do not go together"},
        {{"--units", "/nonexistent/units", "3"}, "round 1 not run: cannot read the units file /nonexistent/units"},
    };
    for (const Case& c : cases) {
        // Each case must end with status 2, put its message on standard error and print nothing on
        // standard output.
        StationResult run = RunStation(c.arguments, {"COM8=/dev/ttyS2"}, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    EXPECT_EQ(TextLines(testsupport::ReadWholeFile(otherJob)).size(), 1u) << "the refused file is left as it was";
}

TEST_F(StationTest, ReasonsShownInTheConsoleEncodingAndRecordedInUtf8) {
    struct Case {
        const char* locale;
        std::string shown;
    };
    // "ERROR(CPU側で検出：FILE NOT FOUND)" in UTF-8, and as the tool's Shift_JIS bytes.
    const Case cases[] = {
        {"C.UTF-8", "ERROR(CPU側で検出：FILE NOT FOUND)"},
        {"C",
         "ERROR(CPU\x91\xa4\x82\xc5\x8c\x9f\x8f\x6f\x81\x46"
         "FILE NOT FOUND)"},
    };
    // Port 61's board has no part 1, so glyphcheck1 fails with the tool's FILE NOT FOUND reason.
    std::vector<std::string> environment = StartBoards({{61, {}, false}});
    for (const Case& c : cases) {
        std::string log = testsupport::TempPath("records.jsonl");
        StationProcess station;
        // The third argument sets the locale the station runs under.
        ASSERT_TRUE(station.Start({"--job", "check1", "--log", log, "61"}, environment, c.locale));
        EXPECT_EQ(station.Wait(std::chrono::seconds(30)), 1) << station.Err();
        // The event line and the summary row show the reason in the locale's encoding: UTF-8 text
        // under C.UTF-8, the tool's own bytes under C.
        EXPECT_NE(station.Out().find("COM61 glyphcheck1 failed, 0 blocks: " + c.shown + "\n"), std::string::npos)
            << c.locale << "\n"
            << station.Out();
        EXPECT_NE(station.Out().find("  glyphcheck1  " + c.shown + "\n"), std::string::npos) << c.locale;
        size_t count = 0;
        // The record keeps the reason in UTF-8 whatever the locale.
        EXPECT_EQ(JsonRecords(log, &count)["61"]["steps"][0]["reason"], "ERROR(CPU側で検出：FILE NOT FOUND)")
            << c.locale;
    }
}
}  // namespace

namespace {
// Rounds with a --units file: each port's board gets its serial, the
// station's facts go into every record (read back by the records library from
// CSV), a board run again under the same serial is a repeat although its
// adapter never left, and a file that names a port the station lacks runs no
// board.
TEST_F(StationTest, UnitsFileNamesEachRoundsBoards) {
    std::vector<std::string> environment = StartBoards({{61, {}}, {62, {}}});
    std::string log = testsupport::TempPath("records.csv");
    std::string units = testsupport::TempPath("units.txt");
    // Accepted forms: a line starting with # is skipped, a port is given bare or as COM62, and a
    // tab separates as a space does.
    std::ofstream(units) << "# bench B\n61 U-61\nCOM62\tU-62\n";
    const std::vector<std::string> facts = {"--job",      "check1", "--station", "line-b", "--lot",   "L2",
                                            "--operator", "加藤",   "--log",     log,      "--units", units};
    // Every run shares the facts and the ports; `more` carries the options that differ and goes
    // between them.
    auto run = [&](std::vector<std::string> more) {
        more.insert(more.begin(), facts.begin(), facts.end());
        more.insert(more.end(), {"61", "62"});
        return RunStation(more, environment, std::chrono::seconds(60));
    };
    StationResult first = run({});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The second run gives the same serials again, now with --require-unit.
    StationResult second = run({"--require-unit"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;

    std::ofstream(units) << "61 U-61\n63 U-63\n";
    StationResult refused = run({});
    // A line naming port 63, which the station lacks, refuses the whole round: status 2 and no
    // record written.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("round 1 not run: " + units + ": line 2: 63 is none of the station's ports"),
              std::string::npos)
        << refused.err;

    std::vector<std::string> lines = TextLines(testsupport::ReadWholeFile(log));
    // A header plus four records from two runs of two boards; the refused run added none.
    ASSERT_EQ(lines.size(), 5u) << testsupport::ReadWholeFile(log);
    CsvLayout layout;
    std::string why;
    ASSERT_TRUE(ReadCsvHeader(lines[0], &layout, &why)) << why;
    std::map<std::string, int> repeats;  // "unit,repeat" seen
    for (size_t i = 1; i < lines.size(); ++i) {
        Record record;
        // Read back through the records library's CSV parser, so columns are found by the header,
        // not by position.
        ASSERT_TRUE(ParseCsvRecord(layout, lines[i], &record, &why)) << why;
        EXPECT_EQ(record.unit, record.port == "61" ? "U-61" : "U-62") << lines[i];
        EXPECT_EQ(record.station, "line-b");
        EXPECT_EQ(record.lot, "L2");
        EXPECT_EQ(record.operatorName, "加藤");
        EXPECT_EQ(record.software.rfind("glyphstation ", 0), 0u) << record.software;
        ASSERT_TRUE(record.steps.at(0).seconds.has_value()) << lines[i];
        // The first step's seconds fit within the whole try's seconds.
        EXPECT_LE(*record.steps[0].seconds, record.seconds) << lines[i];
        ++repeats[record.unit + "," + std::to_string(record.repeat)];
    }
    // Each serial appears once with repeat 0 from the first run and once with repeat 1 from the
    // second.
    EXPECT_EQ(repeats, (std::map<std::string, int>{{"U-61,0", 1}, {"U-61,1", 1}, {"U-62,0", 1}, {"U-62,1", 1}}));
}
}  // namespace

namespace {
// --ask-units: each port's serial typed (or scanned) before the round; with
// --require-unit an empty answer, a serial given twice or one with a control
// character is said and asked again; an input that ends runs no round.
TEST_F(StationTest, AskedSerialsGoToTheirPorts) {
    std::vector<std::string> environment = StartBoards({{73, {}}, {74, {}}});
    std::string log = testsupport::TempPath("records.jsonl");
    const std::vector<std::string> arguments = {"--job", "check1", "--ask-units", "--require-unit",
                                                "--log", log,      "73",          "74"};
    StationResult run =
        RunStation(arguments, environment, std::chrono::seconds(60), "\nU-73\r\nU-73\nU-\x01\n U-74 \n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("a serial is needed for each board (--require-unit)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serial U-73 is given to another board of this round already\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("that serial holds a control character; scan it again\n"), std::string::npos) << run.out;
    size_t count = 0;
    std::map<std::string, nlohmann::json> records = JsonRecords(log, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records["73"]["unit"], "U-73");
    EXPECT_EQ(records["74"]["unit"], "U-74");

    // One serial and then the end of input: the round does not run, and the status is 2.
    StationResult ended = RunStation(arguments, environment, std::chrono::seconds(60), "U-1\n");
    EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
    EXPECT_NE(ended.err.find("round 1 not run: the input ended before every board's serial"), std::string::npos)
        << ended.err;
    // The first run's log is read again and must still hold only its two records.
    JsonRecords(log, &count);
    EXPECT_EQ(count, 2u) << "no board run";
}
}  // namespace
