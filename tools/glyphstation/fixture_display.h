// What the operator of a fixture sees. On a terminal: a header with the
// totals (passed, failed, yield, boards per hour) and one row per slot with
// its key, its state, its adapter's serial number and its own counts,
// redrawn in place at most ten times a second; a failure rings the bell
// once. Elsewhere: one plain line per event.
#pragma once

#include <string>
#include <vector>

#include "board_state.h"
#include "job_events.h"
#include "station_display.h"

class FixtureDisplay : public JobEvents {
public:
    FixtureDisplay(bool live, bool utf8, std::vector<std::string> steps);

    void Start(const std::vector<BoardState>& slots, bool keys);
    void Arrived(const BoardState& slot);
    void Removed(const BoardState& slot);
    void JobEnded(const BoardState& slot);
    void Refresh(const std::vector<BoardState>& slots, bool force);
    void End(const std::vector<BoardState>& slots);

    void StepStarted(const BoardState& slot) override;
    void StepEnded(const BoardState& slot, const StepResult& step) override;
    void TryEnded(const BoardState& slot, bool again) override;
    void RecordLost(const BoardState& slot, const std::string& error) override;

    // The header line and one slot's row at `now` (no line ends).
    std::string Header(const std::vector<BoardState>& slots, SteadyTime now) const;
    std::string SlotRow(const BoardState& slot, SteadyTime now, int columns = 1000) const;

private:
    void Line(const std::string& text);

    bool live_;
    bool utf8_;
    StationDisplay plain_;  // the step lines, as a round prints them
    std::vector<std::string> steps_;
    SteadyTime started_;
    size_t labelWidth_ = 14;
    int rowsDrawn_ = 0;
    SteadyTime lastDraw_{};
    std::vector<std::string> notes_;  // messages shown under the rows
};
