// What the operator of a fixture sees. On a terminal: a header with the
// totals (passed, failed, yield, boards per hour) and one row per slot with
// its key, its state, its adapter's serial number and its own counts,
// redrawn in place at most ten times a second; a failure rings the bell
// once. Elsewhere: one plain line per event.
#pragma once

#include <string>
#include <vector>

#include "display_text.h"
#include "slot.h"
#include "job_events.h"
#include "station_display.h"

class FixtureDisplay : public JobEvents {
public:
    FixtureDisplay(bool live, bool utf8, std::vector<std::string> steps);

    void Start(const std::vector<Slot>& slots, bool keys);
    void Arrived(const Slot& slot);
    void Removed(const Slot& slot);
    void JobEnded(const Slot& slot);
    void Refresh(const std::vector<Slot>& slots, bool force);
    void End(const std::vector<Slot>& slots);

    void StepStarted(const Slot& slot) override;
    void StepEnded(const Slot& slot, const StepResult& step) override;
    void TryEnded(const Slot& slot, bool again) override;
    void RecordLost(const Slot& slot, const std::string& error) override;
    // Shown as a lost record is.
    void AdapterNote(const Slot& slot, const std::string& text) override;
    void RecordNotice(const std::string& notice) override;

    // The header line and one slot's row at `now` (no line ends).
    std::string Header(const std::vector<Slot>& slots, SteadyTime now) const;
    std::string SlotRow(const Slot& slot, SteadyTime now, int columns = 1000) const;

private:
    void Line(const std::string& text);

    bool live_;
    bool utf8_;
    StationDisplay plain_;  // the step lines, as a round prints them
    std::vector<std::string> steps_;
    SteadyTime started_;
    size_t labelWidth_ = 14;
    RedrawnLines lines_;
    std::vector<std::string> notes_;  // messages shown under the rows
};
