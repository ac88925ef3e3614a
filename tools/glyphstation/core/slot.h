// A slot: one port of the station and the board it serves now. Its port, the
// try and step the board is at, the tool running for it and what that tool
// has shown, the record of the try, and in the fixture mode its cycle
// (fixture_slot.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "fixture_slot.h"
#include "station_children.h"
#include "station_options.h"
#include "step_judge.h"
#include "try_record.h"

// What started a slot's job: a round, a board's arrival, or the slot's key.
enum class StartedBy { ROUND, ARRIVAL, KEY };
// "round", "arrival", "key": as the record says it.
const char* StartedByText(StartedBy by);

struct Slot {
    PortSpec port;
    std::string label;   // COM3, or the device path
    std::string device;  // what the tools open

    int round = 1;  // the round, or in the fixture mode the board's number on this slot
    StartedBy startedBy = StartedBy::ROUND;
    std::string unit;  // the board's own serial, empty when none was given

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

    FixtureSlot fixture;  // in the fixture mode
};

// The slots of the port list, in port order, with nothing run yet.
std::vector<Slot> SlotsOfPorts(const StationOptions& options);
// True when the board's last try ended with a step interrupted.
bool WasInterrupted(const Slot& slot);
// The step that failed in the board's last try, or null when none did (a
// step that found the part different before a write is no failure).
const StepResult* FailedStep(const Slot& slot);
