// A slot's cycle in the fixture mode: its one state, the inputs that move it
// (in one table, NextFixtureState), what it last saw of its device, and the
// boards it has served.
#pragma once

#include <chrono>

#include "port_identity.h"

using SteadyTime = std::chrono::steady_clock::time_point;

enum class FixtureState {
    EMPTY,     // no device: waits for a board (the last verdict stays on the row)
    SETTLING,  // a device came: its job starts once it has been there the settle time
    IN_PLACE,  // a board there that no arrival started (there at start-up): waits for its key
    RUNNING,   // a job runs
    VERDICT,   // the job ended, its board is there: waits for it to go (for its key, when the key started it)
};

enum class FixtureInput {
    DEVICE_CAME,
    DEVICE_WENT,
    DEVICE_REPLACED,  // another device behind the name since the last look
    SETTLED,          // the settle time is up, and boards may start
    KEY,              // the slot's key (or Space), and boards may start
    JOB_ENDED,
};

// The state `input` leads to from `state`; `state` itself where the input
// means nothing there. `lastByKey`: the slot's last job was started by its
// key, so its board waits for the key again rather than to be taken away.
// `lastFailed`: the last job failed, and the key tests its board, still in
// place, again.
FixtureState NextFixtureState(FixtureState state, FixtureInput input, bool lastByKey, bool lastFailed = false);

// Boards as the rounds count them: a port that did not open and an
// interrupted board are neither passed nor failed.
struct BoardCounts {
    int passed = 0;
    int failed = 0;
    int noPort = 0;
    int interrupted = 0;
    int removed = 0;  // taken out while the job ran: not judged
    int Verdicts() const { return passed + failed; }
};

struct FixtureSlot {
    FixtureState state = FixtureState::EMPTY;
    char key = 0;       // '1'..'9', 'a'..'z'; 0 for none
    DeviceLook device;  // the last look at the device (while a job runs: the look that started it)
    SteadyTime since;   // when the device came, while settling
    int served = 0;     // boards started on this slot
    bool awaitingUnit = false;  // with --require-unit: the board waits for its serial to be scanned
    BoardCounts counts;
};
