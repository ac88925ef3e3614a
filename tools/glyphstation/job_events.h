// What the job runner tells the screen as a slot's job goes on: the round's
// rows and the fixture's screen each show these events in their own way.
#pragma once

#include <string>

#include "board_state.h"

class JobEvents {
public:
    virtual ~JobEvents() = default;
    virtual void StepStarted(const BoardState& board) = 0;
    virtual void StepEnded(const BoardState& board, const StepResult& step) = 0;
    // `again`: the slot's job is tried again at once.
    virtual void TryEnded(const BoardState& board, bool again) = 0;
    virtual void RecordLost(const BoardState& board, const std::string& error) = 0;
};
