// The round's loop: wait briefly for output from any tool, let the job runner
// serve every slot, stop every tool on an interrupt, and redraw. One thread
// serves every slot; no tool's fault can hold up another, since the station
// only ever waits with a timeout.
#include "station_round.h"

#include <thread>

#include "station_system.h"

namespace {
constexpr int WAIT_MS = 50;
// The tools write a line per block; waking for each one would cost the
// station more than the tools. Their pipes hold far more than a step's
// output, so the station can let lines gather this long without slowing
// any tool.
constexpr auto LEAST_TURN = std::chrono::milliseconds(10);
}  // namespace

void RunRound(const JobSetup& setup, StationDisplay* display, int round, std::vector<Slot>* slots) {
    JobRunner runner(setup);
    for (Slot& slot : *slots) {
        runner.Begin(&slot, round, StartedBy::ROUND);
    }
    bool stopping = false;
    for (;;) {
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
