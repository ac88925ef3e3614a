// What the operator types and sees, without any process: the answer at the
// --again prompt, a live row in a narrow window, the count line, and the
// checks on a record file before the first board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "again_prompt.h"
#include "record_log.h"
#include "station_display.h"
#include "file_text.h"
#include "temp_folder.h"

namespace {
TEST(AgainPrompt, EnterRunsAgainWordsEndAnythingElseAsksAgain) {
    struct Case {
        const char* line;
        AgainAnswer answer;
    };
    const Case cases[] = {
        {"", AgainAnswer::NEXT_ROUND},     {"  ", AgainAnswer::NEXT_ROUND},  {"\r", AgainAnswer::NEXT_ROUND},
        {"q", AgainAnswer::END},           {"Q", AgainAnswer::END},          {"quit", AgainAnswer::END},
        {"exit", AgainAnswer::END},        {" EXIT\r", AgainAnswer::END},    {"n", AgainAnswer::END},
        {"no", AgainAnswer::END},          {"y", AgainAnswer::ASK_AGAIN},    {"qq", AgainAnswer::ASK_AGAIN},
        {"q uit", AgainAnswer::ASK_AGAIN}, {"next", AgainAnswer::ASK_AGAIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAgainAnswer(c.line), c.answer) << '"' << c.line << '"';
    }
}

Slot Running(const std::string& label, int blocks, int tryNumber) {
    Slot board;
    board.label = label;
    board.stepIndex = 0;
    board.reading.blocks = blocks;
    board.record.tryNumber = tryNumber;
    board.tryStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(12300);
    return board;
}

TEST(LiveRow, ANarrowWindowLosesTheBarBeforeTheCountAndTime) {
    StationDisplay display(true, true, {"glyphload2"});
    Slot board = Running("COM5", 30, 1);
    SteadyTime now = board.tryStart + std::chrono::milliseconds(12300);
    struct Case {
        int columns;
        std::string row;
    };
    const Case cases[] = {
        {83, "   COM5           glyphload2     [########............] 30/69    12.3s"},
        {70, "   COM5           glyphload2     [########............] 30/69    12.3s"},
        {69, "   COM5           glyphload2     30/69    12.3s"},
        {47, "   COM5           glyphload2     30/69    12.3s"},
        {43, "   COM5           glyphload2     30/69  ..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.Row(board, now, c.columns), c.row) << c.columns;
    }
}

// A done row opens with its mark, so the outcome reads without colour.
TEST(LiveRow, ADoneRowOpensWithItsOutcomesMark) {
    StationDisplay display(true, true, {"glyphload2"});
    auto done = [](bool passed, StepOutcome outcome, bool removed) {
        Slot board = Running("COM5", 69, 1);
        board.done = true;
        board.record.passed = passed;
        board.record.seconds = 4.25;
        StepResult step;
        step.tool = "glyphload2";
        step.outcome = OutcomeText(removed ? StepOutcome::REMOVED : outcome);
        step.reason = step.reasonSjis = outcome == StepOutcome::PASSED ? "" : "CRC ERROR";
        board.record.steps.push_back(step);
        return board;
    };
    struct Case {
        Slot board;
        std::string row;
    };
    const Case cases[] = {
        {done(true, StepOutcome::PASSED, false), "ok COM5           passed       4.2s    "},
        {done(false, StepOutcome::FAILED, false), "XX COM5           failed       4.2s     glyphload2: CRC ERROR"},
        {done(false, StepOutcome::FAILED, true), "XX COM5           removed      4.2s     glyphload2: CRC ERROR"},
        {done(false, StepOutcome::NO_PORT, false), "XX COM5           no port      4.2s     glyphload2: CRC ERROR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.Row(c.board, SteadyTime(), 100), c.row);
    }
}

TEST(CountLine, PortsThatDidNotOpenInterruptedAndRemovedBoardsCountApart) {
    auto ended = [](StepOutcome outcome) {
        Slot board;
        board.done = true;
        board.record.passed = outcome == StepOutcome::PASSED;
        StepResult step;
        step.tool = "glyphload2";
        step.outcome = OutcomeText(outcome);
        board.record.steps.push_back(step);
        return board;
    };
    struct Case {
        std::vector<StepOutcome> outcomes;
        std::string line;
        int removed = 0;  // boards more, taken out mid-job
    };
    const Case cases[] = {
        {{StepOutcome::PASSED, StepOutcome::PASSED}, "2 passed, 0 failed"},
        {{StepOutcome::PASSED, StepOutcome::NO_PORT, StepOutcome::NO_PORT}, "1 passed, 0 failed, 2 no port"},
        {{StepOutcome::NO_ANSWER, StepOutcome::FAILED, StepOutcome::INTERRUPTED}, "0 passed, 2 failed, 1 interrupted"},
        {{StepOutcome::NO_PORT, StepOutcome::INTERRUPTED}, "0 passed, 0 failed, 1 no port, 1 interrupted"},
        // Boards taken out mid-job were not judged.
        {{StepOutcome::PASSED, StepOutcome::FAILED}, "1 passed, 1 failed, 2 removed", 2},
    };
    for (const Case& c : cases) {
        std::vector<Slot> boards;
        for (StepOutcome outcome : c.outcomes) {
            boards.push_back(ended(outcome));
        }
        for (int i = 0; i < c.removed; ++i) {
            boards.push_back(ended(StepOutcome::REMOVED));
        }
        EXPECT_EQ(CountLine(boards), c.line);
    }
}

// A CSV file is taken when it holds the job's header (whatever a
// spreadsheet put before it), gets the header when it holds none, and is
// refused when it holds another job's.
TEST(RecordLog, OpeningACsvFileChecksItsHeader) {
    const std::string header = CsvHeaderLine(2);
    const std::string other = CsvHeaderLine(3);
    const std::string earlier = header.substr(0, header.find(",adapter_latency_ms")) + "\n";  // before that column
    struct Case {
        const char* what;
        std::string before;
        bool opens;
        std::string after;
        std::string notice = "";  // what the person at the station is told, after the path
    };
    const Case cases[] = {
        {"empty", "", true, header},
        {"blank lines only", "\n\n", true, "\n\n" + header},
        {"this job's header", header, true, header},
        {"a byte-order mark", "\xEF\xBB\xBF" + header, true, "\xEF\xBB\xBF" + header},
        {"CRLF line ends", header.substr(0, header.size() - 1) + "\r\n", true,
         header.substr(0, header.size() - 1) + "\r\n"},
        {"a blank line first", "\n" + header, true, "\n" + header},
        {"this job's, begun before the latency column", earlier, true, earlier,
         " was begun by an older station: its records go on without the columns adapter_latency_ms, unit, lot, "
         "operator, software, slot (a new file keeps them)"},
        {"another job", other, false, other},
        {"another job after a blank line", "\n" + other, false, "\n" + other},
        {"not records", "hello\n", false, "hello\n"},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::TempPath("records.csv");
        std::ofstream(path, std::ios::binary) << c.before;
        RecordLog log;
        std::string error;
        EXPECT_EQ(log.Open(path, 2, &error), c.opens) << c.what << ": " << error;
        EXPECT_EQ(testsupport::ReadWholeFile(path), c.after) << c.what;
        EXPECT_EQ(log.Notice(), c.opens && !c.notice.empty() ? path + c.notice : "") << c.what;
    }
}

// A file begun before the latency column gets rows without it: every row of
// a file keeps the layout of its header.
TEST(RecordLog, RowsKeepTheLayoutOfTheirFile) {
    const std::string header = CsvHeaderLine(1);
    const std::string earlier = header.substr(0, header.find(",adapter_latency_ms")) + "\n";
    TryRecord record;
    record.port = "3";
    record.repeat = 4;
    record.adapterLatencyMs = 16;
    record.unit = "U-7";
    for (const std::string& before : {header, earlier}) {
        std::string path = testsupport::TempPath("records.csv");
        std::ofstream(path, std::ios::binary) << before;
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, 1, &error)) << error;
        ASSERT_TRUE(log.Append(record, &error)) << error;
        std::string text = testsupport::ReadWholeFile(path);
        const std::string end = before == header ? ",4,16,U-7,,,,\n" : ",4\n";
        EXPECT_EQ(text.substr(text.size() - end.size()), end) << before;
    }
}

// A file whose last line lost its end (a power cut in a write, an editor)
// gets one at start-up and before each record, so every record starts on a
// line of its own; a file cut so while the station runs is mended as well.
TEST(RecordLog, ACutLastLineGetsItsEndBeforeTheNextRecord) {
    TryRecord record;
    record.port = "3";
    record.time = "2026-01-02T03:04:05Z";
    struct Case {
        const char* name;
        std::string before;  // the file at start-up
        std::string opened;  // the file after Open
        std::string cut;     // bytes added behind the station's back after Open
    };
    const std::string header = CsvHeaderLine(0);
    const std::string row = CsvRecordLine(record);
    const std::string json = JsonRecordLine(record);
    const std::string cutJson = json.substr(0, 40);
    const std::string cutRow = row.substr(0, 30);
    const Case cases[] = {
        {"records.jsonl", cutJson, cutJson + "\n", ""},
        {"records.jsonl", json, json, ""},
        {"records.jsonl", "", "", ""},
        {"records.jsonl", json, json, cutJson},
        {"records.jsonl", json.substr(0, json.size() - 1) + "\r", json.substr(0, json.size() - 1) + "\r\n", ""},
        {"records.csv", header + cutRow, header + cutRow + "\n", ""},
        {"records.csv", header, header, cutRow},
        {"records.csv", header + row, header + row, ""},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::TempPath(c.name);
        std::ofstream(path, std::ios::binary) << c.before;
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, 0, &error)) << error;
        EXPECT_EQ(testsupport::ReadWholeFile(path), c.opened) << c.name << " " << c.before;
        std::ofstream(path, std::ios::binary | std::ios::app) << c.cut;
        ASSERT_TRUE(log.Append(record, &error)) << error;
        std::string expected =
            c.opened + c.cut + (c.cut.empty() ? "" : "\n") + (std::string(c.name) == "records.csv" ? row : json);
        EXPECT_EQ(testsupport::ReadWholeFile(path), expected) << c.name << " " << c.before;
    }
}

// A record file removed, replaced or cut short while the station runs (a
// rotation, an operator tidying up) is started afresh, a CSV file with its
// header, and the station is told so; a file left alone tells nothing.
TEST(RecordLog, AFileRemovedReplacedOrCutShortIsStartedAfresh) {
    TryRecord record;
    record.port = "3";
    record.time = "2026-01-02T03:04:05Z";
    enum class Change { NONE, REMOVED, REPLACED_BY_EMPTY, EMPTIED, CUT_TO_HEADER };
    struct Case {
        const char* name;
        Change change;
        bool notice;
        bool headerAgain;  // CSV: the header is written again
    };
    const Case cases[] = {
        {"records.csv", Change::NONE, false, false},
        {"records.csv", Change::REMOVED, true, true},
        {"records.csv", Change::REPLACED_BY_EMPTY, true, true},
        {"records.csv", Change::EMPTIED, true, true},
        {"records.csv", Change::CUT_TO_HEADER, true, false},
        {"records.jsonl", Change::NONE, false, false},
        {"records.jsonl", Change::REMOVED, true, false},
        {"records.jsonl", Change::REPLACED_BY_EMPTY, true, false},
        {"records.jsonl", Change::EMPTIED, true, false},
    };
    for (const Case& c : cases) {
        bool csv = std::string(c.name) == "records.csv";
        const std::string header = csv ? CsvHeaderLine(0) : "";
        const std::string line = csv ? CsvRecordLine(record) : JsonRecordLine(record);
        std::string path = testsupport::TempPath(c.name);
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, 0, &error)) << error;
        ASSERT_TRUE(log.Append(record, &error)) << error;
        EXPECT_EQ(log.Notice(), "");
        std::string kept;  // what the change leaves in the file
        switch (c.change) {
            case Change::NONE: kept = header + line; break;
            case Change::REMOVED: ASSERT_EQ(unlink(path.c_str()), 0); break;
            case Change::REPLACED_BY_EMPTY:
                std::ofstream(path + ".new").flush();
                ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
                break;
            case Change::EMPTIED: ASSERT_EQ(truncate(path.c_str(), 0), 0); break;
            case Change::CUT_TO_HEADER:
                kept = header;
                ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size())), 0);
                break;
        }
        ASSERT_TRUE(log.Append(record, &error)) << error;
        std::string expected = kept + (c.headerAgain ? header : "") + line;
        EXPECT_EQ(testsupport::ReadWholeFile(path), expected) << c.name << " " << static_cast<int>(c.change);
        EXPECT_EQ(!log.Notice().empty(), c.notice) << c.name << " " << static_cast<int>(c.change) << log.Notice();
        if (c.notice) {
            EXPECT_NE(log.Notice().find(path), std::string::npos) << log.Notice();
        }
        // Where the record went, for a reader that follows the file.
        EXPECT_EQ(log.Path(), path);
        EXPECT_EQ(log.RecordEnd(), expected.size());
        EXPECT_EQ(log.RecordBegin(), expected.size() - line.size());
        // A record after it finds the file as it left it.
        ASSERT_TRUE(log.Append(record, &error)) << error;
        EXPECT_EQ(log.Notice(), "");
        EXPECT_EQ(testsupport::ReadWholeFile(path), expected + line);
    }
}

TEST(RecordLog, ADeviceTakesRecordsWithoutBeingFlushed) {
    RecordLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/dev/null", 3, &error)) << error;
    TryRecord record;
    record.port = "3";
    EXPECT_TRUE(log.Append(record, &error)) << error;
}

// Lines of a JSON Lines file that are no record of this station, whatever
// they hold where a text belongs, are passed over as unreadable lines are:
// the file opens and the records around them still count.
TEST(RecordLog, LinesThatAreNoRecordArePassedOver) {
    TryRecord a1;
    a1.time = "2026-12-01T08:00:00Z";
    a1.port = "3";
    a1.passed = true;
    a1.adapterSerial = "A1";
    a1.startedBy = "arrival";
    const std::string passedA1 = JsonRecordLine(a1);
    const std::string hostile[] = {
        "{\"adapter\":{\"serial\":123},\"result\":\"passed\"}",
        "{\"adapter\":{\"serial\":\"A1\"},\"result\":7}",
        "{\"adapter\":{\"serial\":null},\"result\":\"passed\"}",
        "{\"adapter\":{\"serial\":[\"A1\"]},\"result\":\"passed\"}",
        "{\"adapter\":{\"serial\":{\"A1\":1}},\"result\":\"passed\"}",
        "{\"adapter\":\"A1\",\"result\":\"passed\"}",
        "{\"adapter\":[{\"serial\":\"A1\"}],\"result\":\"passed\"}",
        "{\"adapter\":{\"serial\":\"A1\"},\"result\":true}",
        "{\"adapter\":{\"serial\":\"A1\"},\"result\":[\"passed\"]}",
        "{\"adapter\":{\"serial\":\"A1\"},\"result\":\"passed\",\"result\":0}",
        "{\"adapter\":{\"serial\":\"A\xff\"},\"result\":\"passed\"}",
        "{\"adapter\":{\"serial\":\"A1\"},\"result\":\"passed\"",
        "[\"passed\"]",
        "1e999",
        "\"passed\"",
        std::string(100000, '[') + std::string(100000, ']'),
        std::string("{\"adapter\":{\"serial\":\"A1\"},\0\"result\":\"passed\"}", 46),
    };
    for (const std::string& line : hostile) {
        std::string path = testsupport::TempPath("records.jsonl");
        std::ofstream(path, std::ios::binary) << passedA1 << line << "\n" << passedA1;
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, 1, &error)) << line.substr(0, 80) << ": " << error;
        EXPECT_EQ(log.EarlierPasses(), (std::map<std::string, int>{{"adapter A1", 2}})) << line.substr(0, 80);
    }
}

// The passes of each board already in a record file: a board that comes back
// is marked as a repeat, across runs of the station. A board is its own
// serial (unit), else an adapter that arrived with it; a fixed adapter's
// serial (a key or a round started the board) names no board.
TEST(RecordLog, EarlierPassesAreCountedByBoard) {
    auto record = [](const std::string& serial, bool passed, const char* unit = "", const char* by = "arrival") {
        TryRecord r;
        r.unit = unit;
        r.startedBy = by;
        r.time = "2026-12-01T08:00:00Z";
        r.port = "3";
        r.passed = passed;
        r.adapterVendorId = serial.empty() ? "" : "0403";
        r.adapterSerial = serial;
        r.adapterProduct = "FT232R, \"USB\" UART";  // quoted in CSV
        StepResult step;
        step.tool = "glyphcheck1";
        step.outcome = OutcomeText(passed ? StepOutcome::PASSED : StepOutcome::FAILED);
        r.steps.push_back(step);
        return r;
    };
    const std::vector<TryRecord> earlier = {record("A1", true),
                                            record("A1", false),
                                            record("B2", true),
                                            record("A1", true),
                                            record("", true),
                                            record("F9", true, "U-1", "key"),
                                            record("F9", true, "U-2", "key"),
                                            record("F9", true, "U-1", "round"),
                                            record("F9", true, "", "key"),
                                            record("F9", true, "", "round"),
                                            record("F9", true, "", "")};
    const std::map<std::string, int> expected = {
        {"adapter A1", 2}, {"adapter B2", 1}, {"unit U-1", 2}, {"unit U-2", 1}};
    for (const char* name : {"records.jsonl", "records.csv"}) {
        std::string path = testsupport::TempPath(name);
        bool csv = std::string(name).find(".csv") != std::string::npos;
        {
            std::ofstream out(path, std::ios::binary);
            out << (csv ? CsvHeaderLine(1) : "");
            for (const TryRecord& r : earlier) {
                out << (csv ? CsvRecordLine(r) : JsonRecordLine(r));
            }
        }
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, 1, &error)) << error;
        EXPECT_EQ(log.EarlierPasses(), expected) << name;
    }
}
}  // namespace
