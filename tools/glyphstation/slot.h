// A slot: one port of the station and the board it serves now. Its port, the
// try and step the board is at, the tool running for it and what that tool
// has shown, the record of the try, and in the fixture mode its key, what it
// sees of its device and the boards it has served.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "station_children.h"
#include "station_options.h"
#include "step_judge.h"
#include "try_record.h"

using SteadyTime = std::chrono::steady_clock::time_point;

struct Slot {
    PortSpec port;
    std::string label;   // COM3, or the device path
    std::string device;  // what the tools open

    int round = 1;          // the round, or in the fixture mode the boards served so far
    std::string startedBy;  // "round", "arrival" or "key"

    size_t stepIndex = 0;           // the step running, or the last one run
    ChildProcess* child = nullptr;  // the tool running, if any
    StepReading reading;
    SteadyTime tryStart;
    SteadyTime stepStart;
    SteadyTime lastOutput;
    bool silenced = false;
    bool interrupted = false;

    TryRecord record;         // the try running, or the last one
    bool identified = false;  // record.adapter is read for this try
    bool done = false;        // every try is over; record holds the last

    // In the fixture mode: the slot's key, what it sees of its device, and
    // the boards it has served.
    char key = 0;             // '1'..'9', 'a'..'z'; 0 for none
    bool present = false;     // the device is there now
    SteadyTime presentSince;  // since when
    bool armed = false;       // it went away since the last job: its return is an arrival
    bool running = false;     // a job runs (or its last try is being written)
    int passedCount = 0;
    int failedCount = 0;
};

// The slots of the port list, in port order, with nothing run yet.
std::vector<Slot> SlotsOfPorts(const StationOptions& options);
// True when the board's last try ended with a step interrupted.
bool WasInterrupted(const Slot& slot);
// The step that failed in the board's last try, or null when none did (a
// step that found the part different before a write is no failure).
const StepResult* FailedStep(const Slot& slot);
