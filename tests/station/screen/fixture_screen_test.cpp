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
#include "temp_folder.h"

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
        {&failed, 113,
         "4 XX COM5           FAILED glyphcheck1: VERIFY : NG at block 51 - next: press 4         A12345  3 passed "
         "1 failed"},
        {&failed, 95,
         "4 XX COM5           FAILED glyphcheck1: VERIFY : ... - next: press 4  A12345  3 passed 1 failed"},
        {&failed, 83, "4 XX COM5           FAILED glyphcheck1: VERIFY : NG at block 51 - next: press 4"},
        {&failed, 73, "4 XX COM5           FAILED glyphcheck1: VERIFY : NG at... - next: press 4"},
        {&failed, 63, "4 XX COM5           FAILED glyphcheck1 - next: press 4"},
        {&failed, 54, "4 XX COM5           FAILED glyphcheck1 - next: press 4"},
        {&failed, 43, "4 XX COM5           FAILED - next: press 4"},
        {&running, 103,
         "4    COM5           glyphcheck1  [###.................] 22/118   12.3s        A12345  3 passed 1 failed"},
        {&running, 83, "4    COM5           glyphcheck1  22/118   12.3s           A12345  3 passed 1 failed"},
        {&running, 63, "4    COM5           glyphcheck1  22/118   12.3s"},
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

// Ports that did not open, interrupted boards and boards taken out are
// counted apart; the yield is over the boards that ran to a verdict, rounded
// to the nearest; the lot's progress shows with --until; boards per hour
// only once there is a minute and a few boards to count them over.
TEST(FixtureHeader, CountsYieldLotAndRate) {
    struct Case {
        std::vector<BoardCounts> counts;  // {passed, failed, no port, interrupted, removed} per slot
        int lotPassed, lotSize;
        int secondsAgo;
        std::string header;
    };
    const Case cases[] = {
        {{{3, 1, 2, 0, 0}, {0, 0, 1, 4, 0}}, 0, 0, 0, "passed 3  failed 1  no port 3  interrupted 4  yield 75%"},
        {{{0, 0, 1, 1, 0}}, 0, 0, 0, "passed 0  failed 0  no port 1  interrupted 1  yield -"},
        {{{2, 1, 0, 0, 0}}, 0, 0, 0, "passed 2  failed 1  yield 67%"},
        {{{1, 2, 0, 0, 0}}, 0, 0, 0, "passed 1  failed 2  yield 33%"},
        {{{16, 4, 0, 0, 2}}, 0, 0, 0, "passed 16  failed 4  removed 2  yield 80%"},
        {{{6, 1, 0, 0, 0}}, 6, 12, 0, "passed 6  failed 1  yield 86%  lot 6/12"},
        {{{2, 1, 0, 0, 0}}, 0, 0, 2, "passed 2  failed 1  yield 67%"},
        {{{2, 0, 0, 0, 0}}, 0, 0, 120, "passed 2  failed 0  yield 100%"},
    };
    for (const Case& c : cases) {
        FixtureDisplay display(false, true, {"glyphcheck1"});
        display.LotProgress(c.lotPassed, c.lotSize);
        std::vector<Slot> slots(c.counts.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            slots[i].fixture.counts = c.counts[i];
        }
        EXPECT_EQ(display.Header(slots, std::chrono::steady_clock::now() + std::chrono::seconds(c.secondsAgo)),
                  c.header);
    }
    // Three boards over two minutes: 90 an hour.
    FixtureDisplay display(false, true, {"glyphcheck1"});
    std::vector<Slot> slots(1);
    slots[0].fixture.counts = {2, 1, 0, 0, 0};
    EXPECT_EQ(display.Header(slots, std::chrono::steady_clock::now() + std::chrono::seconds(120)),
              "passed 2  failed 1  yield 67%  boards/hour 90");
}

// The slot's mark and the footer: what needs the operator reads without
// colour, and the keys are named.
TEST(FixtureRow, MarksAndFooter) {
    FixtureDisplay display(false, true, {"glyphcheck1"});
    display.KeysWork(true);
    SteadyTime now = std::chrono::steady_clock::now();
    Slot inPlace = Ended(StepOutcome::PASSED, "", FixtureState::IN_PLACE, StartedBy::ARRIVAL);
    inPlace.fixture.served = 0;
    struct Case {
        Slot slot;
        std::string row;
    };
    const Case cases[] = {
        {Ended(StepOutcome::PASSED, "", FixtureState::VERDICT, StartedBy::ARRIVAL), "4 ok COM5           PASSED"},
        {Ended(StepOutcome::FAILED, "CRC ERROR", FixtureState::VERDICT, StartedBy::ARRIVAL),
         "4 XX COM5           FAILED glyphcheck1: CRC ERROR - remove board or press 4"},
        {Ended(StepOutcome::FAILED, "CRC ERROR", FixtureState::EMPTY, StartedBy::ARRIVAL),
         "4 XX COM5           FAILED glyphcheck1: CRC ERROR - insert board"},
        {inPlace, "4 !! COM5           board in place: press 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.SlotRow(c.slot, now, 200).substr(0, c.row.size()), c.row);
    }
    std::vector<Slot> slots(20);
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].fixture.key = static_cast<char>(i < 9 ? '1' + i : 'a' + (i - 9));
    }
    EXPECT_EQ(display.Footer(std::vector<Slot>(slots.begin(), slots.begin() + 8)), "1-8 start  q/Esc end  ? help");
    EXPECT_EQ(display.Footer(slots), "1-9, a-k start  q/Esc end  ? help");
    display.KeysWork(false);
    EXPECT_EQ(display.Footer(slots), "Ctrl+C end");
}

// A window too short for a row per slot gets the grid: a cell per slot with
// its key, mark and label, the slots that need the operator first, and the
// first one's instruction on the last line.
TEST(FixtureGrid, NeedsFirstAndTheInstructionLast) {
    FixtureDisplay display(false, true, {"glyphcheck1"});
    SteadyTime now = std::chrono::steady_clock::now();
    auto slotAt = [](int i, FixtureState state, bool passed) {
        Slot slot = Ended(passed ? StepOutcome::PASSED : StepOutcome::FAILED, "VERIFY : NG at block 51", state,
                          StartedBy::ARRIVAL);
        slot.label = "A" + std::to_string(i + 1);
        slot.fixture.key = static_cast<char>(i < 9 ? '1' + i : 'a' + (i - 9));
        slot.fixture.served = state == FixtureState::EMPTY ? 0 : 1;
        slot.record.adapterSerial.clear();
        return slot;
    };
    std::vector<Slot> sixteen;
    for (int i = 0; i < 16; ++i) {
        FixtureState state = i == 6 || i == 12 ? FixtureState::VERDICT : i < 4 ? FixtureState::RUNNING
                                                                             : FixtureState::EMPTY;
        sixteen.push_back(slotAt(i, state, i != 12));
    }
    struct Case {
        int columns;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {60,
         {"d XX A13  1    A1   2    A2   3    A3   4    A4   5    A5 ",
          "6    A6   7 ok A7   8    A8   9    A9   a    A10  b    A11",
          "c    A12  e    A14  f    A15  g    A16",
          "d XX A13            FAILED glyphcheck1 - remove board"}},
        {40,
         {"d XX A13  1    A1   2    A2   3    A3 ", "4    A4   5    A5   6    A6   7 ok A7 ",
          "8    A8   9    A9   a    A10  b    A11", "c    A12  e    A14  f    A15  g    A16",
          "d XX A13            FAILED - remove b..."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.Grid(sixteen, now, c.columns, false), c.lines) << c.columns;
    }
    // In colour, each cell carries its own, and takes no more columns.
    std::vector<std::string> coloured = display.Grid(sixteen, now, 60, true);
    EXPECT_EQ(coloured[0].find("\x1b[1;31md XX A13"), 0u) << coloured[0];
    EXPECT_EQ(TextColumns(coloured[0], true), TextColumns(display.Grid(sixteen, now, 60, false)[0], true));
    // Lines to spare: every slot that needs the operator has its row, and a
    // reason its row had no room for goes under it.
    sixteen[2] = slotAt(2, FixtureState::VERDICT, false);
    std::vector<Tone> tones;
    EXPECT_EQ(display.Grid(sixteen, now, 60, false, 9, &tones),
              (std::vector<std::string>{"3 XX A3   d XX A13  1    A1   2    A2   4    A4   5    A5 ",
                                        "6    A6   7 ok A7   8    A8   9    A9   a    A10  b    A11",
                                        "c    A12  e    A14  f    A15  g    A16",
                                        "3 XX A3             FAILED glyphcheck1 - remove board",
                                        "     glyphcheck1: VERIFY : NG at block 51",
                                        "d XX A13            FAILED glyphcheck1 - remove board",
                                        "     glyphcheck1: VERIFY : NG at block 51"}));
    EXPECT_EQ(tones, (std::vector<Tone>{Tone::NONE, Tone::NONE, Tone::NONE, Tone::FAILED, Tone::FAILED, Tone::FAILED,
                                        Tone::FAILED}));
    // One line short of both: the second slot's row, without its reason.
    EXPECT_EQ(display.Grid(sixteen, now, 60, false, 6).back(), "d XX A13            FAILED glyphcheck1 - remove board");
}

// Each frame is drawn over the last; one shorter than the last clears what
// the last left below it (a grid that lost a row, a window made smaller).
TEST(RedrawnLines, AShorterFrameClearsTheLastOnesLinesBelowIt) {
    RedrawnLines lines;
    SteadyTime now = std::chrono::steady_clock::now();
    EXPECT_EQ(lines.Frame({"a", "b", "c"}, 80, true, now, {}), "\ra\x1b[K\n\rb\x1b[K\n\rc\x1b[K\n");
    EXPECT_EQ(lines.Frame({"a", "b"}, 80, true, now, {}), "\x1b[3A\ra\x1b[K\n\rb\x1b[K\n\x1b[J");
    EXPECT_EQ(lines.Frame({"a", "b"}, 80, true, now, {}), "\x1b[2A\ra\x1b[K\n\rb\x1b[K\n");
}

// A long reason goes on under itself broken at a word; a word longer than a
// line is broken where the line ends, never inside a character.
TEST(WrapAtWords, BreaksAtBlanksAndKeepsCharactersWhole) {
    struct Case {
        std::string text;
        int width;
        bool utf8;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no output for 10 s after 51 blocks", 16, true, {"no output for 10", "s after 51", "blocks"}},
        {"VERIFY : NG at block 51", 40, true, {"VERIFY : NG at block 51"}},
        {"COM3: CreateFile Error (/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.1:1.0-port0)", 30, true,
         {"COM3: CreateFile Error", "(/dev/serial/by-path/pci-0000:", "00:14.0-usb-0:1.1:1.0-port0)"}},
        {"ERROR(CPU側で検出：FILE NOT FOUND)", 12, true, {"ERROR(CPU側", "で検出：FILE", "NOT FOUND)"}},
        {"", 10, true, {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapAtWords(c.text, c.width, c.utf8), c.lines) << c.text;
        for (const std::string& line : WrapAtWords(c.text, c.width, c.utf8)) {
            EXPECT_LE(TextColumns(line, c.utf8), c.width) << line;
        }
    }
}

// A record the file does not take is held, and written, in order with the
// ones after it, once the file takes records again.
TEST(HeldRecords, WrittenInOrderOnceTheFileTakesThemAgain) {
    testsupport::TempFolder temp("held-records");
    ASSERT_NE(temp.Path(), "");
    std::string folder = temp / "lot";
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
    testsupport::TempFolder temp("held-form");
    ASSERT_NE(temp.Path(), "");
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"/lot.csv", ",,1,2,,1,failed,0.0,,,,,,,,,,0,,,,,,\n"},
        {"/lot.jsonl", "{\"time\":\"\",\"station\":\"\",\"round\":1,\"port\":\"2\","},
    };
    for (const Case& c : cases) {
        std::string folder = temp / "lot";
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
