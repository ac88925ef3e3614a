// What a board's last try came to, read from its record.
#include "board_state.h"

bool WasInterrupted(const BoardState& board) {
    for (const StepResult& step : board.record.steps) {
        if (step.outcome == StepOutcome::INTERRUPTED) {
            return true;
        }
    }
    return false;
}

const StepResult* FailedStep(const BoardState& board) {
    for (const StepResult& step : board.record.steps) {
        if (step.outcome != StepOutcome::PASSED && step.outcome != StepOutcome::SKIPPED &&
            step.outcome != StepOutcome::DIFFERS) {
            return &step;
        }
    }
    return nullptr;
}
