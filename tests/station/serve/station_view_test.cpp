// The supervisor's view without a server or a process: the --serve address,
// the slot states as the page names them, each verdict counted once, and the
// alerts (failures in a row, records not written, a growing database backlog)
// said once as they begin.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "station_options.h"
#include "station_view.h"

namespace {
using namespace std::chrono_literals;

TEST(ServeAddress, PortAloneIsLoopbackAndAddressesAreTakenApart) {
    const struct {
        const char* text;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"192.168.1.7:65535", true, "192.168.1.7", 65535},
        {"[::1]:9000", true, "::1", 9000},
        {"65536", false, "", 0},
        {"99999999999", false, "", 0},
        {"http", false, "", 0},
        {"", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":8080", false, "", 0},
        {"-1", false, "", 0},
        {"8080 ", false, "", 0},
    };
    for (const auto& c : cases) {
        // The address and port start as values no parse yields, so a passing case proves both were
        // written; a refused case checks only the message.
        std::string address = "unchanged";
        int port = -7;
        std::string error;
        EXPECT_EQ(ParseServeAddress(c.text, &address, &port, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            // A refused text must appear in the error exactly as given, so the operator sees which
            // text was wrong.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

// Trace: a stretch starts at the first sample above zero (3 at 1 s). It counts as growing once 30
// s have passed (31 s is true, 20 s is not) and the count is above its starting value. So 3 at 40
// s is false and 4 at 45 s is true. A 0 ends the stretch. The next stretch starts at 9 at 50 s: 12
// at 79 s (29 s in) is false and 12 at 81 s is true.
TEST(BacklogWatch, GrowingOnlyWhenAboveZeroLongEnoughAndLargerThanAtItsStart) {
    auto t0 = std::chrono::steady_clock::now();
    const struct {
        long long waiting;
        std::chrono::seconds at;
        bool growing;
    } samples[] = {
        {0, 0s, false},  {3, 1s, false},   {5, 20s, false},  // above zero, not yet long enough
        {5, 31s, true},  {3, 40s, false},                    // smaller than at its start (3) is not larger
        {4, 45s, true},  {0, 46s, false},                    // emptied: the stretch ends
        {9, 50s, false}, {12, 79s, false}, {12, 81s, true},
    };
    // One watch keeps its stretch across Update calls, so the samples must come in time order; a
    // fresh watch per sample would never see a stretch last.
    BacklogWatch watch;
    for (const auto& s : samples) {
        EXPECT_EQ(watch.Update(s.waiting, t0 + s.at), s.growing) << s.waiting << " at " << s.at.count() << " s";
    }
}

// A slot of the fixture with its board's verdict.
Slot FixtureSlotWith(FixtureState state, int served, const char* outcome) {
    // Builds one slot on COM7 whose served count doubles as its round and which counts as done in
    // every state but RUNNING. With an outcome it gets a single glyphcheck1 step: "passed" with
    // 118 blocks and no reason, "no port" as given, and any other text as "failed". The last two
    // carry 51 blocks and the reason "VERIFY : NG at block 51". A null outcome leaves the record
    // without steps.
    Slot slot;
    slot.label = "COM7";
    slot.port.number = 7;
    slot.fixture.state = state;
    slot.fixture.served = served;
    slot.round = served;
    slot.done = state != FixtureState::RUNNING;
    if (outcome != nullptr) {
        StepResult step;
        step.tool = "glyphcheck1";
        step.blocks = std::string(outcome) == "passed" ? 118 : 51;
        step.outcome = std::string(outcome) == "no port" ? "no port" : std::string(outcome) == "passed" ? "passed" : "failed";
        step.reason = step.outcome == "passed" ? "" : "VERIFY : NG at block 51";
        slot.record.steps.push_back(step);
        slot.record.passed = step.outcome == "passed";
        slot.record.port = "7";
    }
    return slot;
}

// A verdict names the state only while the fixture is at VERDICT. Once the board is pulled (EMPTY)
// it shows as "removed", and while SETTLING again it stays "settling"; in both cases the result
// keeps the last verdict. A "no port" result shows as the state "no-port".
TEST(SlotView, StatesAsThePageNamesThem) {
    const struct {
        FixtureState state;
        int served;
        const char* outcome;
        const char* shown;
        const char* result;
    } cases[] = {
        {FixtureState::EMPTY, 0, nullptr, "empty", ""},
        {FixtureState::SETTLING, 0, nullptr, "settling", ""},
        {FixtureState::IN_PLACE, 0, nullptr, "ready", ""},
        {FixtureState::VERDICT, 2, "passed", "passed", "passed"},
        {FixtureState::VERDICT, 2, "failed", "failed", "failed"},
        {FixtureState::VERDICT, 2, "no port", "no-port", "no port"},
        {FixtureState::EMPTY, 2, "failed", "removed", "failed"},  // the verdict stays with a pulled board
        {FixtureState::SETTLING, 2, "passed", "settling", "passed"},
    };
    for (const auto& c : cases) {
        SlotView view = ViewOfSlot(FixtureSlotWith(c.state, c.served, c.outcome), true, {"glyphcheck1"});
        EXPECT_EQ(view.state, c.shown) << c.shown;
        EXPECT_EQ(view.result, c.result) << c.shown;
        // Only failed and no-port results carry the step's reason; a passed or empty result must
        // show none.
        EXPECT_EQ(view.reason, std::string(c.result) == "failed" || std::string(c.result) == "no port"
                                   ? "VERIFY : NG at block 51"
                                   : "")
            << c.shown;
    }
    // The running slot has no step record, only 40 blocks read, so the 118 total can only come
    // from the job's glyphcheck1 given to ViewOfSlot.
    Slot running = FixtureSlotWith(FixtureState::RUNNING, 3, nullptr);
    running.reading.blocks = 40;
    running.tryStart = std::chrono::steady_clock::now();
    SlotView view = ViewOfSlot(running, true, {"glyphcheck1"});
    EXPECT_EQ(view.state, "running");
    EXPECT_EQ(view.step, "glyphcheck1");
    EXPECT_EQ(view.blocks, 40);
    EXPECT_EQ(view.total, 118);
}

// Records what the view says in the plain lines.
struct Notices : JobEvents {
    void StepStarted(const Slot&) override {}
    void StepEnded(const Slot&, const StepResult&) override {}
    void TryEnded(const Slot&, bool) override {}
    void RecordLost(const Slot&, const std::string&) override {}
    void AdapterNote(const Slot&, const std::string&) override {}
    // Only RecordNotice keeps anything, so `said` lists exactly the plain lines the view raised,
    // in order.
    void RecordNotice(const std::string& notice) override { said.push_back(notice); }
    std::vector<std::string> said;
};

TEST(StationView, EachBoardCountedOnceAndFailuresInARowAlertOnce) {
    StationView view("line-1", {"glyphcheck1"}, nullptr, true);
    Notices notices;
    StationFacts facts;
    facts.watch = true;
    // Board by board on one slot, each verdict published on several turns.
    const struct {
        const char* outcome;
        int failedInARow;
        bool alert;
    } boards[] = {{"failed", 1, false}, {"failed", 2, false}, {"no port", 2, false}, {"failed", 3, true},
                  {"failed", 4, true},  {"passed", 0, false}, {"failed", 1, false}};
    int board = 0;
    for (const auto& b : boards) {
        ++board;
        // Each board is published three times (running, with its verdict, pulled), and its served
        // number changes only between boards. The counts below prove that a verdict seen on
        // several turns is counted once.
        std::vector<Slot> slots = {FixtureSlotWith(FixtureState::RUNNING, board, nullptr)};
        view.Publish(slots, facts, &notices);
        slots = {FixtureSlotWith(FixtureState::VERDICT, board, b.outcome)};
        view.Publish(slots, facts, &notices);
        slots = {FixtureSlotWith(FixtureState::EMPTY, board, b.outcome)};
        view.Publish(slots, facts, &notices);
        nlohmann::json state = nlohmann::json::parse(view.StateJson());
        EXPECT_EQ(state["slots"][0]["failures_in_a_row"], b.failedInARow) << board;
        EXPECT_EQ(state["alerts"].size(), b.alert ? 1u : 0u) << board;
    }
    nlohmann::json state = nlohmann::json::parse(view.StateJson());
    // The counts follow the table: failures on boards 1, 2, 4, 5 and 7, one pass, one no port. A
    // yield of 16 fits one pass among the six boards with a verdict other than no port, cut to a
    // whole percent; counting all seven would give 14.
    EXPECT_EQ(state["counts"], (nlohmann::json{{"passed", 1}, {"failed", 5}, {"no_port", 1}, {"interrupted", 0}}));
    EXPECT_EQ(state["yield"], 16);
    EXPECT_EQ(state["station"], "line-1");
    // Said when it began, not again while it lasted.
    EXPECT_EQ(notices.said, std::vector<std::string>{"alert: COM7 failed 3 boards in a row"});
}

TEST(StationView, RecordsNotWrittenIsAnAlertWhileAnyIsHeldOrLost) {
    StationView view("line-1", {"glyphcheck1"}, nullptr, true);
    Notices notices;
    const struct {
        size_t held;
        int lost;
        const char* alert;
    } turns[] = {
        {0, 0, nullptr},
        {2, 0, "records not written: 2 held, no new board starts until the file takes them"},
        {3, 0, "records not written: 3 held, no new board starts until the file takes them"},
        {0, 0, nullptr},
        {0, 1, "records not written: 1 lost (they go to standard error at the end)"},
    };
    for (const auto& t : turns) {
        StationFacts facts;
        facts.recordsHeld = t.held;
        facts.recordsLost = t.lost;
        // No slots at all, so the records alert rests on the facts alone; fresh facts each turn
        // let a turn of zeros clear it.
        view.Publish({}, facts, &notices);
        nlohmann::json state = nlohmann::json::parse(view.StateJson());
        EXPECT_EQ(state["records"]["ok"], t.alert == nullptr);
        ASSERT_EQ(view.Alerts().size(), t.alert == nullptr ? 0u : 1u);
        if (t.alert != nullptr) {
            EXPECT_EQ(view.Alerts()[0].text, t.alert);
        }
    }
    // Only the start of each alert is said. The turn with 3 held keeps the alert up under new text
    // without a second notice, and the lost record after the alert cleared starts a new one.
    EXPECT_EQ(notices.said, (std::vector<std::string>{
                                "alert: records not written: 2 held, no new board starts until the file takes them",
                                "alert: records not written: 1 lost (they go to standard error at the end)"}));
}
}  // namespace
