// What the last try on a slot came to, read from its record.
#include "slot.h"

bool WasInterrupted(const Slot& slot) {
    for (const StepResult& step : slot.record.steps) {
        if (step.outcome == StepOutcome::INTERRUPTED) {
            return true;
        }
    }
    return false;
}

const StepResult* FailedStep(const Slot& slot) {
    for (const StepResult& step : slot.record.steps) {
        if (step.outcome != StepOutcome::PASSED && step.outcome != StepOutcome::SKIPPED &&
            step.outcome != StepOutcome::DIFFERS) {
            return &step;
        }
    }
    return nullptr;
}
