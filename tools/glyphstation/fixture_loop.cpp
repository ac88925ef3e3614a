// The fixture's loop. Each turn it looks at every idle slot's device (one
// stat, or one name look-up on Windows: no port is opened), starts the job of
// a slot whose board arrived and settled or whose key was pressed, serves the
// running jobs and redraws. A board is served once per arrival: after its job
// the slot waits for the device to go away, or for its key.
#include "fixture_loop.h"

#include <algorithm>
#include <thread>

#include "fixture_display.h"
#include "port_identity.h"
#include "station_system.h"

namespace {
// How often an idle fixture looks at its devices and keys; a running job's
// output wakes it at once, and a settling board at its settle time.
constexpr int TURN_MS = 100;

// '1'..'9', then 'a'..'z'; 0 past those.
char SlotKey(size_t index) {
    if (index < 9) {
        return static_cast<char>('1' + index);
    }
    return index < 9 + 26 ? static_cast<char>('a' + (index - 9)) : 0;
}

double SecondsSince(SteadyTime start, SteadyTime now) {
    return std::chrono::duration<double>(now - start).count();
}
}  // namespace

int RunFixture(const JobSetup& setup, FixtureDisplay* display) {
    const StationOptions& options = *setup.options;
    std::vector<Slot> slots = SlotsOfPorts(options);
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        slot.key = SlotKey(i);
        slot.present = PortPresent(slot.device);
        slot.presentSince = std::chrono::steady_clock::now();
        // A device there at start holds a board nobody said was new: it
        // waits for its key, or to be taken away and put back.
        slot.armed = !slot.present;
        slot.done = true;
        slot.round = 0;
    }
    bool keys = StartKeyInput();
    display->Start(slots, keys);
    JobRunner runner(setup);
    int passedInAll = 0;
    bool anyFailed = false;
    bool stopping = false;
    auto start = [&](Slot* slot, const char* startedBy) {
        slot->running = true;
        runner.Begin(slot, slot->round + 1, startedBy);  // round: the boards this slot has served
    };
    for (;;) {
        SteadyTime now = std::chrono::steady_clock::now();
        bool lotDone = options.until > 0 && passedInAll >= options.until;
        if (stopping || lotDone) {
            bool anyRunning = false;
            for (const Slot& slot : slots) {
                anyRunning = anyRunning || slot.running;
            }
            if (!anyRunning) {
                break;
            }
        }
        if (InterruptRequested() && !stopping) {
            stopping = true;
            for (Slot& slot : slots) {
                runner.Interrupt(&slot);
            }
        }
        int key = -1;
        while (keys && (key = ReadKey()) >= 0) {
            for (Slot& slot : slots) {
                bool pressed = key == ' ' || key == slot.key;
                // A board served on its arrival waits to be taken away; a key
                // does not load it a second time.
                bool awaitingRemoval = slot.round > 0 && slot.record.startedBy == "arrival";
                if (pressed && !slot.running && slot.present && !awaitingRemoval && !stopping && !lotDone) {
                    start(&slot, "key");
                }
            }
        }
        for (Slot& slot : slots) {
            if (slot.running) {
                continue;
            }
            bool present = PortPresent(slot.device);
            if (present != slot.present) {
                slot.present = present;
                slot.presentSince = now;
                if (present) {
                    // Counted from the arrival, which may be up to one look
                    // ago; a time further back is the clock's, not the board's.
                    double ago = std::min(SecondsSinceArrival(slot.device), TURN_MS / 1000.0);
                    slot.presentSince -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(ago));
                } else {
                    slot.armed = true;
                    display->Removed(slot);
                }
            }
            if (slot.present && slot.armed && !stopping && !lotDone &&
                SecondsSince(slot.presentSince, now) >= options.settleSeconds) {
                slot.armed = false;
                display->Arrived(slot);
                start(&slot, "arrival");
            }
        }
        // A slot whose board is settling starts when its settle time is up,
        // not at the next look after it.
        auto wait = std::chrono::milliseconds(TURN_MS);
        for (const Slot& slot : slots) {
            if (!slot.running && slot.present && slot.armed) {
                auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                    slot.presentSince + std::chrono::duration<double>(options.settleSeconds) -
                    std::chrono::steady_clock::now());
                wait = std::max(std::chrono::milliseconds(1), std::min(wait, due));
            }
        }
        std::vector<ChildProcess*> running = RunningChildren(slots);
        if (!running.empty()) {
            WaitForChildren(running.data(), static_cast<int>(running.size()), static_cast<int>(wait.count()));
        } else {
            std::this_thread::sleep_for(wait);
        }
        for (Slot& slot : slots) {
            if (!slot.running) {
                continue;
            }
            runner.Serve(&slot);
            if (slot.done) {
                slot.running = false;
                if (slot.record.passed) {
                    ++slot.passedCount;
                    ++passedInAll;
                } else {
                    ++slot.failedCount;
                    anyFailed = true;
                }
                display->JobEnded(slot);
                // The device may have gone while the job ran: seen afresh.
                slot.present = PortPresent(slot.device);
                slot.presentSince = std::chrono::steady_clock::now();
                slot.armed = !slot.present;
            }
        }
        display->Refresh(slots, false);
    }
    display->Refresh(slots, true);
    display->End(slots);
    if (InterruptRequested()) {
        return InterruptExitStatus();
    }
    return anyFailed || *setup.recordsLost > 0 ? 1 : 0;
}
