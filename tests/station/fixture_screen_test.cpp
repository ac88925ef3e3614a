// The fixture's screen without any process: a slot's row fitted to windows of
// many widths, the header's counts, records held while the file does not
// take them, and the environment the tools get.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "file_text.h"
#include "fixture_display.h"
#include "held_records.h"
#include "station_children_shared.h"

namespace {
Slot Ended(StepOutcome outcome, const std::string& reason, FixtureState state, StartedBy by) {
    Slot slot;
    slot.label = "COM5";
    slot.fixture.key = '4';
    slot.fixture.state = state;
    slot.fixture.served = 4;
    slot.fixture.counts.passed = 3;
    slot.fixture.counts.failed = 1;
    slot.startedBy = by;
    slot.done = true;
    slot.record.adapterSerial = "A12345";
    slot.record.passed = outcome == StepOutcome::PASSED;
    StepResult step;
    step.tool = "glyphcheck1";
    step.outcome = OutcomeText(outcome);
    step.reason = step.reasonSjis = reason;
    slot.record.steps.push_back(step);
    return slot;
}

// Narrower windows lose the bar first, then the serial number and counts,
// then the failure's reason; the outcome, the block count, the time and what
// to do next stay.
TEST(FixtureRow, NarrowWindowsCutTheBarThenTheReason) {
    FixtureDisplay display(false, true, {"glyphcheck1"});
    Slot failed = Ended(StepOutcome::FAILED, "VERIFY : NG at block 51", FixtureState::VERDICT, StartedBy::KEY);
    Slot running = Ended(StepOutcome::PASSED, "", FixtureState::RUNNING, StartedBy::ARRIVAL);
    running.reading.blocks = 22;
    SteadyTime now = std::chrono::steady_clock::now();
    running.tryStart = now - std::chrono::milliseconds(12300);
    struct Case {
        const Slot* slot;
        int columns;
        std::string row;
    };
    const Case cases[] = {
        {&failed, 110,
         "4 COM5           FAILED glyphcheck1: VERIFY : NG at block 51 - next: press 4         A12345  3 passed 1 "
         "failed"},
        {&failed, 80, "4 COM5           FAILED glyphcheck1: VERIFY : NG at block 51 - next: press 4"},
        {&failed, 70, "4 COM5           FAILED glyphcheck1: VERIFY : NG at... - next: press 4"},
        {&failed, 60, "4 COM5           FAILED glyphcheck1 - next: press 4"},
        {&failed, 51, "4 COM5           FAILED glyphcheck1 - next: press 4"},
        {&failed, 40, "4 COM5           FAILED - next: press 4"},
        {&running, 100,
         "4 COM5           glyphcheck1  [###.................] 22/118   12.3s        A12345  3 passed 1 failed"},
        {&running, 80, "4 COM5           glyphcheck1  22/118   12.3s           A12345  3 passed 1 failed"},
        {&running, 60, "4 COM5           glyphcheck1  22/118   12.3s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.SlotRow(*c.slot, now, c.columns), c.row) << c.columns;
        EXPECT_LE(TextColumns(display.SlotRow(*c.slot, now, c.columns), true), c.columns) << c.columns;
    }
}

// A board pulled while its job ran keeps its verdict on the row until the
// next board comes; a pass started by a key asks for the key again.
TEST(FixtureRow, TheVerdictStaysUntilTheNextBoard) {
    FixtureDisplay display(false, true, {"glyphcheck1"});
    SteadyTime now = std::chrono::steady_clock::now();
    struct Case {
        Slot slot;
        std::string state;
    };
    const Case cases[] = {
        {Ended(StepOutcome::NO_ANSWER, "no output for 1 s after 5 blocks", FixtureState::EMPTY, StartedBy::ARRIVAL),
         "FAILED glyphcheck1: no output for 1 s after 5 blocks - insert board"},
        {Ended(StepOutcome::PASSED, "", FixtureState::VERDICT, StartedBy::KEY), "PASSED - next: press 4"},
        {Ended(StepOutcome::PASSED, "", FixtureState::VERDICT, StartedBy::ARRIVAL), "PASSED - remove board"},
        {Ended(StepOutcome::NO_PORT, "COM5: CreateFile Error", FixtureState::VERDICT, StartedBy::ARRIVAL),
         "NO PORT glyphcheck1: COM5: CreateFile Error - remove board"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(display.SlotRow(c.slot, now).find(c.state), std::string::npos) << display.SlotRow(c.slot, now);
    }
}

// Ports that did not open and interrupted boards are counted apart; the
// yield is over the boards that ran to a verdict.
TEST(FixtureHeader, NoPortAndInterruptedCountApart) {
    FixtureDisplay display(false, true, {"glyphcheck1"});
    std::vector<Slot> slots(2);
    slots[0].fixture.counts = {3, 1, 2, 0};
    slots[1].fixture.counts = {0, 0, 1, 4};
    EXPECT_EQ(display.Header(slots, std::chrono::steady_clock::now()).substr(0, 60),
              "passed 3  failed 1  no port 3  interrupted 4  yield 75%  boa");
    std::vector<Slot> none(1);
    none[0].fixture.counts = {0, 0, 1, 1};
    EXPECT_EQ(display.Header(none, std::chrono::steady_clock::now()).substr(0, 50),
              "passed 0  failed 0  no port 1  interrupted 1  yiel");
    EXPECT_NE(display.Header(none, std::chrono::steady_clock::now()).find("yield -  boards/hour 0"), std::string::npos);
}

// A record the file does not take is held, and written, in order with the
// ones after it, once the file takes records again.
TEST(HeldRecords, WrittenInOrderOnceTheFileTakesThemAgain) {
    char pattern[] = "/tmp/held-records-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = std::string(pattern) + "/lot";
    std::string path = folder + "/records.jsonl";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    RecordLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, 1, &error)) << error;
    auto record = [](const std::string& port) {
        TryRecord r;
        r.port = port;
        return r;
    };
    HeldRecords held;
    EXPECT_TRUE(held.Add(&log, record("1"), &error)) << error;
    // The folder gone: nothing can be written.
    ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
    EXPECT_FALSE(held.Add(&log, record("2"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(held.Retry(&log, &error));
    EXPECT_FALSE(held.Add(&log, record("3"), &error));
    EXPECT_EQ(held.Count(), 2u);
    EXPECT_NE(held.Lines(log).find("\"port\":\"2\""), std::string::npos) << held.Lines(log);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(held.Retry(&log, &error)) << error;
    EXPECT_EQ(held.Count(), 0u);
    std::string text = testsupport::ReadWholeFile(path);
    size_t two = text.find("\"port\":\"2\"");
    size_t three = text.find("\"port\":\"3\"");
    EXPECT_TRUE(two != std::string::npos && three != std::string::npos && two < three) << text;
}

// Records still held at exit are printed to be added by hand: in the log's
// own form, so that they can be.
TEST(HeldRecords, PrintedAsTheLogWritesThem) {
    char pattern[] = "/tmp/held-form-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"/lot.csv", ",,1,2,,1,failed,0.0,,,,,,,,,,0,,,,,\n"},
        {"/lot.jsonl", "{\"time\":\"\",\"station\":\"\",\"round\":1,\"port\":\"2\","},
    };
    for (const Case& c : cases) {
        std::string folder = std::string(pattern) + "/lot";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        RecordLog log;
        std::string error;
        ASSERT_TRUE(log.Open(folder + c.name, 0, &error)) << error;
        ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
        TryRecord record;
        record.port = "2";
        HeldRecords held;
        EXPECT_FALSE(held.Add(&log, record, &error));
        EXPECT_EQ(held.Lines(log).rfind(c.line, 0), 0u) << held.Lines(log);
    }
    rmdir(pattern);
}
}  // namespace

namespace {
// The environment a tool gets: ours, with the station's settings in place of
// the same names (on Windows whatever their case), the settings last.
TEST(ChildEnvironment, SettingsReplaceTheirNames) {
    const std::vector<std::string> ours = {"PATH=/bin", "LC_ALL=ja_JP.UTF-8", "Lc_All=x", "LC_ALLX=1", "=C:=C:\\"};
    const std::vector<std::string> settings = {"LC_ALL=C", "GLYPH_RECEIVE=wait"};
    EXPECT_EQ(
        MergedEnvironment(ours, settings, false),
        (std::vector<std::string>{"PATH=/bin", "Lc_All=x", "LC_ALLX=1", "=C:=C:\\", "LC_ALL=C", "GLYPH_RECEIVE=wait"}));
    EXPECT_EQ(MergedEnvironment(ours, settings, true),
              (std::vector<std::string>{"PATH=/bin", "LC_ALLX=1", "=C:=C:\\", "LC_ALL=C", "GLYPH_RECEIVE=wait"}));
}
}  // namespace
