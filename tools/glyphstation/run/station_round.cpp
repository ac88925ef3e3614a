// The round's loop: wait briefly for output from any tool, let the job runner
// serve every slot, stop every tool on an interrupt, and redraw. One thread
// serves every slot; no tool's fault can hold up another, since the station
// only ever waits with a timeout.
#include "station_round.h"

#include <thread>

#include "station_signals.h"

namespace {
constexpr int WAIT_MS = 100;
// Ends that come close together are served in one turn. (How often the
// tools' lines are gathered is the children's backend's own rule.)
constexpr auto LEAST_TURN = std::chrono::milliseconds(10);
}  // namespace

void RunRound(const JobSetup& setup, StationDisplay* display, int round, std::vector<Slot>* slots) {
    JobRunner runner(setup);
    for (Slot& slot : *slots) {
        runner.Begin(&slot, round, StartedBy::ROUND);
    }
    bool stopping = false;
    for (;;) {
        // After each turn, and once more when the last board is done.
        if (setup.view != nullptr) {
            setup.view->Publish(*slots, {false, round, 0, *setup.recordsLost, 0, false}, display);
        }
        std::vector<ChildProcess*> running = RunningChildren(*slots);
        if (running.empty()) {
            break;
        }
        SteadyTime turnStart = std::chrono::steady_clock::now();
        WaitForChildren(running.data(), static_cast<int>(running.size()), WAIT_MS);
        if (InterruptRequested() && !stopping) {
            // Every tool ends now; each such step is recorded as
            // interrupted once its process is gone.
            stopping = true;
            for (Slot& slot : *slots) {
                runner.Interrupt(&slot);
            }
        }
        for (Slot& slot : *slots) {
            runner.Serve(&slot);
        }
        display->Refresh(*slots, false);
        std::this_thread::sleep_until(turnStart + LEAST_TURN);
    }
    display->Refresh(*slots, true);
    display->EndRows();
}
