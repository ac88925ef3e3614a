// The fixture's loop. Each turn has its phases, in this order: write the
// records held back, look at the idle slots' devices (one stat, or one name
// look-up on Windows: no port is opened), take the keys waiting, start the
// jobs that are due, wait briefly and serve the running jobs, redraw, and
// decide whether to end. A slot's cycle is its fixture state
// (fixture_slot.h); every change of it goes through Move, which does what the
// change means: a line on the screen, a job begun, the counts.
#include "fixture_loop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fixture_display.h"
#include "key_scanner.h"
#include "port_identity.h"
#include "console.h"
#include "station_signals.h"

namespace {
// How often an idle fixture looks at its devices and keys; a running job's
// output wakes it at once, and a settling board at its settle time.
constexpr int TURN_MS = 100;

// '1'..'9', then 'a'..'z' without 'q', which ends; 0 past those.
char SlotKey(size_t index) {
    if (index < 9) {
        return static_cast<char>('1' + index);
    }
    size_t letter = index - 9;
    if (letter >= 'q' - 'a') {
        ++letter;
    }
    return letter < 26 ? static_cast<char>('a' + letter) : 0;
}

constexpr int KEY_ESCAPE = 27;

SteadyTime::duration FromSeconds(double seconds) {
    return std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(seconds));
}

class Fixture {
public:
    // `setup.held` holds the records the file did not take.
    Fixture(const JobSetup& setup, FixtureDisplay* display)
        : setup_(setup), options_(*setup.options), display_(display), runner_(setup), held_(*setup.held) {}
    int Run();

private:
    void Prepare();
    void WriteHeldRecords();
    void LookAtDevices();
    std::vector<bool> TakeKeys();
    void StartJobs(const std::vector<bool>& pressed, SteadyTime now);
    void ServeJobs(SteadyTime now);
    void Redraw();
    void PublishView();
    void PublishMoves();
    bool TimeToEnd() const;
    // New boards may start: no end asked for, the lot not complete, every
    // record written.
    bool MayStart() const;
    void Move(Slot* slot, FixtureInput input);
    // A scanned serial to the board it belongs to: one settling without
    // its serial, else the next to arrive or whose key is pressed.
    void GiveUnit(const std::string& unit);
    // A held board (--require-unit) starts only once it has its serial.
    bool HeldForUnit(Slot* slot);

    const JobSetup& setup_;
    const StationOptions& options_;
    FixtureDisplay* display_;
    JobRunner runner_;
    HeldRecords& held_;
    std::vector<Slot> slots_;
    bool keys_ = false;
    bool moved_ = false;     // a slot changed state since the live view was last given the slots
    bool stopping_ = false;  // Ctrl+C or a signal: the running tools are stopped
    bool ending_ = false;    // q or Esc: the running boards finish
    bool lotComplete_ = false;
    int passedInAll_ = 0;
    bool anyFailed_ = false;
    KeyScanner scanner_;
    std::string pendingUnit_;  // scanned, for the next board
};

void Fixture::GiveUnit(const std::string& unit) {
    Slot* settling = nullptr;
    for (Slot& slot : slots_) {
        if ((slot.unit == unit && slot.fixture.state != FixtureState::EMPTY) ||
            (slot.fixture.state == FixtureState::RUNNING && slot.record.unit == unit)) {
            display_->Note("serial " + unit + " is " + slot.label + "'s already: not taken again");
            return;
        }
        if (slot.fixture.state == FixtureState::SETTLING && slot.unit.empty() &&
            (settling == nullptr || slot.fixture.since < settling->fixture.since)) {
            settling = &slot;
        }
    }
    if (settling != nullptr) {
        settling->unit = unit;
        display_->Note("serial " + unit + " for the board on " + settling->label);
        return;
    }
    if (!pendingUnit_.empty()) {
        display_->Note("serial " + pendingUnit_ + " replaced by " + unit + " before a board took it");
    }
    pendingUnit_ = unit;
    display_->Note("serial " + unit + " for the next board to arrive, or the slot whose key is pressed");
}

bool Fixture::HeldForUnit(Slot* slot) {
    slot->fixture.awaitingUnit = options_.requireUnit && slot->unit.empty();
    return slot->fixture.awaitingUnit;
}

void Fixture::Move(Slot* slot, FixtureInput input) {
    FixtureSlot& fixture = slot->fixture;
    FixtureState from = fixture.state;
    bool lastFailed = fixture.served > 0 && !slot->record.passed;
    FixtureState to = NextFixtureState(from, input, slot->startedBy == StartedBy::KEY, lastFailed);
    if (to == from && input != FixtureInput::DEVICE_REPLACED) {
        return;
    }
    fixture.state = to;
    moved_ = true;
    // A board leaves: said only of a board that was said to be there.
    bool wasThere = from == FixtureState::IN_PLACE || from == FixtureState::VERDICT;
    if (wasThere && (to == FixtureState::EMPTY || to == FixtureState::SETTLING)) {
        display_->Removed(*slot);
    }
    if (to == FixtureState::EMPTY || to == FixtureState::VERDICT) {
        // The serial went with its board; the next one brings its own.
        slot->unit.clear();
        fixture.awaitingUnit = false;
    }
    if (to == FixtureState::SETTLING && slot->unit.empty() && !pendingUnit_.empty()) {
        slot->unit = pendingUnit_;
        pendingUnit_.clear();
    }
    if (to == FixtureState::SETTLING) {
        // Counted from the arrival, which may be up to one look ago; a time
        // further back is the clock's, not the board's.
        double ago = std::min(SecondsSinceArrival(slot->device), TURN_MS / 1000.0);
        fixture.since = std::chrono::steady_clock::now() - FromSeconds(ago);
    }
    if (to == FixtureState::RUNNING) {
        StartedBy by = input == FixtureInput::KEY ? StartedBy::KEY : StartedBy::ARRIVAL;
        if (by == StartedBy::ARRIVAL) {
            display_->Arrived(*slot);
        }
        // A board that failed on its arrival and is still in place, tested
        // again by its key: the same board's next try.
        if (from == FixtureState::VERDICT && slot->startedBy == StartedBy::ARRIVAL && lastFailed) {
            runner_.Begin(slot, fixture.served, by, slot->record.tryNumber + 1);
            return;
        }
        ++fixture.served;
        runner_.Begin(slot, fixture.served, by);
    }
    if (to == FixtureState::VERDICT) {
        std::string result = BoardResult(*slot);
        BoardCounts& counts = fixture.counts;
        ++(result == "passed"        ? counts.passed
           : result == "no port"     ? counts.noPort
           : result == "interrupted" ? counts.interrupted
           : result == "removed"     ? counts.removed
                                     : counts.failed);
        if (slot->record.passed) {
            ++passedInAll_;
        } else {
            anyFailed_ = true;
        }
        display_->JobEnded(*slot);
    }
}

void Fixture::Prepare() {
    slots_ = SlotsOfPorts(options_);
    SteadyTime now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        slot.fixture.key = SlotKey(i);
        slot.fixture.device = LookAtDevice(slot.device);
        slot.fixture.since = now;
        slot.done = true;
        // A device there at start holds a board nobody said was new: it
        // waits for its key, or to be taken away and put back.
        slot.fixture.state = slot.fixture.device.present ? FixtureState::IN_PLACE : FixtureState::EMPTY;
    }
    std::string whyNoKeys;
    keys_ = StartKeyInput(&whyNoKeys);
    // Keys typed while the station started are not meant for these slots.
    DiscardTypedAhead();
    display_->Start(slots_, whyNoKeys);
    display_->KeysWork(keys_);
}

void Fixture::WriteHeldRecords() {
    std::string error;
    if (held_.Count() > 0 && held_.Retry(setup_.log, &error) && !setup_.log->Notice().empty()) {
        display_->RecordNotice(setup_.log->Notice());
    }
    display_->RecordsHeld(held_.Count(), error);
}

bool Fixture::MayStart() const {
    // An end asked for since the last wait counts already: a board started
    // now would be recorded as interrupted before it began.
    return !stopping_ && !ending_ && !InterruptRequested() && !lotComplete_ && held_.Count() == 0;
}

void Fixture::LookAtDevices() {
    for (Slot& slot : slots_) {
        FixtureSlot& fixture = slot.fixture;
        if (fixture.state == FixtureState::RUNNING) {
            continue;
        }
        DeviceLook look = LookAtDevice(slot.device);
        bool changed = !look.SameDevice(fixture.device);
        bool wasPresent = fixture.device.present;
        fixture.device = look;
        if (changed) {
            Move(&slot, !look.present ? FixtureInput::DEVICE_WENT
                        : !wasPresent ? FixtureInput::DEVICE_CAME
                                      : FixtureInput::DEVICE_REPLACED);
        }
    }
}

std::vector<bool> Fixture::TakeKeys() {
    std::vector<bool> pressed(slots_.size(), false);
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    for (int key; keys_ && (key = ReadKey()) >= 0;) {
        scanner_.Take(key, ms);
    }
    for (const ScannedInput& input : scanner_.Decided(ms)) {
        if (input.kind == ScannedInput::SERIAL) {
            GiveUnit(input.text);
            continue;
        }
        if (input.kind == ScannedInput::REFUSED) {
            display_->Note(input.text);
            continue;
        }
        char key = input.text[0];
        if (key == 'q' || key == KEY_ESCAPE) {
            // As the footer says: no new board, the running ones finish.
            if (!ending_) {
                display_->Note("ending: no new board starts; the boards running finish (Ctrl+C stops them)");
            }
            ending_ = true;
            continue;
        }
        if (key == '?') {
            display_->Note(display_->KeysHelp(slots_));
            continue;
        }
        for (size_t i = 0; i < slots_.size(); ++i) {
            bool own = key == slots_[i].fixture.key;
            pressed[i] = pressed[i] || key == ' ' || own;
            // A serial scanned before a slot's key is that slot's board's.
            if (own && !pendingUnit_.empty() && slots_[i].fixture.state != FixtureState::RUNNING &&
                slots_[i].unit.empty()) {
                slots_[i].unit = pendingUnit_;
                pendingUnit_.clear();
            }
        }
    }
    return pressed;
}

void Fixture::StartJobs(const std::vector<bool>& pressed, SteadyTime now) {
    if (!MayStart()) {
        return;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        bool settled = slot.fixture.state == FixtureState::SETTLING &&
                       now - slot.fixture.since >= FromSeconds(options_.settleSeconds);
        bool keyStarts = pressed[i] && NextFixtureState(slot.fixture.state, FixtureInput::KEY,
                                                        slot.startedBy == StartedBy::KEY) == FixtureState::RUNNING;
        if ((keyStarts || settled) && HeldForUnit(&slot)) {
            if (keyStarts) {
                display_->Note(slot.label + ": scan the board's serial first (--require-unit)");
            }
            continue;
        }
        if (pressed[i]) {
            Move(&slot, FixtureInput::KEY);
        }
        if (slot.fixture.state == FixtureState::SETTLING &&
            now - slot.fixture.since >= FromSeconds(options_.settleSeconds)) {
            Move(&slot, FixtureInput::SETTLED);
        }
    }
}

void Fixture::ServeJobs(SteadyTime now) {
    // A slot whose board is settling starts when its settle time is up, not
    // at the next look after it.
    auto wait = std::chrono::milliseconds(TURN_MS);
    for (const Slot& slot : slots_) {
        if (slot.fixture.state == FixtureState::SETTLING && MayStart()) {
            auto due = std::chrono::duration_cast<std::chrono::milliseconds>(slot.fixture.since +
                                                                             FromSeconds(options_.settleSeconds) - now);
            wait = std::max(std::chrono::milliseconds(1), std::min(wait, due));
        }
    }
    std::vector<ChildProcess*> running = RunningChildren(slots_);
    WaitForChildren(running.data(), static_cast<int>(running.size()), static_cast<int>(wait.count()));
    if (InterruptRequested() && !stopping_) {
        stopping_ = true;
        for (Slot& slot : slots_) {
            runner_.Interrupt(&slot);
        }
    }
    for (Slot& slot : slots_) {
        if (slot.fixture.state != FixtureState::RUNNING) {
            continue;
        }
        runner_.Serve(&slot);
        if (slot.done) {
            Move(&slot, FixtureInput::JOB_ENDED);
        }
    }
    if (!lotComplete_ && options_.until > 0 && passedInAll_ >= options_.until) {
        lotComplete_ = true;
        display_->LotComplete(passedInAll_);
    }
    display_->LotProgress(passedInAll_, options_.until);
}

void Fixture::Redraw() {
    if (TakeContinued()) {
        display_->Continued();
    }
    display_->Refresh(slots_, TakeResized());
    PublishView();
}

void Fixture::PublishView() {
    moved_ = false;
    if (setup_.view != nullptr) {
        setup_.view->Publish(slots_, {true, 0, held_.Count(), *setup_.recordsLost, options_.until, lotComplete_},
                             display_);
    }
}

void Fixture::PublishMoves() {
    // A slot may pass through more than one state in a turn (a board that
    // settles and starts, a job over within the turn it began): each is
    // shown to the live view as it is reached, not only the turn's last.
    if (moved_) {
        PublishView();
    }
}

bool Fixture::TimeToEnd() const {
    if (!stopping_ && !ending_ && !lotComplete_) {
        return false;
    }
    for (const Slot& slot : slots_) {
        if (slot.fixture.state == FixtureState::RUNNING) {
            return false;
        }
    }
    return true;
}

int Fixture::Run() {
    Prepare();
    for (;;) {
        WriteHeldRecords();
        SteadyTime now = std::chrono::steady_clock::now();
        LookAtDevices();
        PublishMoves();
        StartJobs(TakeKeys(), now);
        PublishMoves();
        ServeJobs(now);
        // A board pulled while its job ran is seen gone in the same turn.
        LookAtDevices();
        Redraw();
        if (TimeToEnd()) {
            break;
        }
    }
    display_->Refresh(slots_, true);
    display_->End(slots_);
    if (held_.Count() > 0) {
        // Never dropped: what the file would not take goes to standard error.
        *setup_.recordsLost += static_cast<int>(held_.Count());
        std::fprintf(stderr, "glyphstation: these records could not be written; add them to %s by hand:\n%s",
                     options_.logPath.c_str(), held_.Lines(*setup_.log).c_str());
    }
    if (InterruptRequested()) {
        return InterruptExitStatus();
    }
    return anyFailed_ || *setup_.recordsLost > 0 ? 1 : 0;
}
}  // namespace

int RunFixture(const JobSetup& setup, FixtureDisplay* display) {
    HeldRecords held;
    JobSetup own = setup;
    own.held = &held;
    own.seesRemoval = true;
    Fixture fixture(own, display);
    return fixture.Run();
}
