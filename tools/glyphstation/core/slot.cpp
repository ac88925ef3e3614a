// What the last try on a slot came to, read from its record.
#include "slot.h"


const char* StartedByText(StartedBy by) {
    switch (by) {
        case StartedBy::ROUND: return "round";
        case StartedBy::ARRIVAL: return "arrival";
        case StartedBy::KEY: return "key";
    }
    // Reached only for a value outside the enum's three, which then reads as a round.
    return "round";
}

bool WasInterrupted(const Slot& slot) {
    for (const StepResult& step : slot.record.steps) {
        if (StepIs(step, StepOutcome::INTERRUPTED)) {
            return true;
        }
    }
    return false;
}

// Returns a pointer into slot.record.steps, good until that record changes; the first step that is
// not passed, skipped or found different counts as the failure.
const StepResult* FailedStep(const Slot& slot) {
    for (const StepResult& step : slot.record.steps) {
        if (!StepIs(step, StepOutcome::PASSED) && !StepIs(step, StepOutcome::SKIPPED) &&
            !StepIs(step, StepOutcome::DIFFERS)) {
            return &step;
        }
    }
    return nullptr;
}

std::vector<Slot> SlotsOfPorts(const StationOptions& options) {
    std::vector<Slot> slots;
    for (const PortSpec& port : options.ports) {
        Slot slot;
        slot.port = port;
        // Label and device are worked out once here from the port, so later code reads them
        // without going back to the port.
        slot.label = PortLabel(port);
        slot.device = PortDeviceName(port);
        slots.push_back(slot);
    }
    return slots;
}
