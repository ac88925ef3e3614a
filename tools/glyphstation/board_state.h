// One board during a round: its port, the try and step it is at, the tool
// running for it and what that tool has shown, and the record of the try.
#pragma once

#include <chrono>
#include <string>

#include "board_record.h"
#include "station_children.h"
#include "station_options.h"
#include "step_judge.h"

using SteadyTime = std::chrono::steady_clock::time_point;

struct BoardState {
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

    BoardRecord record;  // the try running, or the last one
    bool done = false;   // every try is over; record holds the last
};

// True when the board's last try ended with a step interrupted.
bool WasInterrupted(const BoardState& board);
// The step that failed in the board's last try, or null when none did.
const StepResult* FailedStep(const BoardState& board);
