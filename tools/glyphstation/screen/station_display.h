// What the person at the station sees. On a terminal: one row per board,
// redrawn in place at most ten times a second. Elsewhere (a pipe, a file):
// one plain line per event, no cursor movement. After each round: a table of
// every board, the records that could not be written, and a count line.
#pragma once

#include <string>
#include <vector>

#include "display_text.h"
#include "slot.h"
#include "job_events.h"
#include "record_sender.h"

class StationDisplay : public JobEvents {
public:
    StationDisplay(bool live, bool utf8, std::vector<std::string> steps);

    // Events as they happen; plain lines unless live.
    void StepStarted(const Slot& slot) override;
    void StepEnded(const Slot& slot, const StepResult& step) override;
    void TryEnded(const Slot& slot, bool again) override;
    // Redraws the live rows when a tenth of a second has passed since the
    // last drawing, or at once when `force`.
    void Refresh(const std::vector<Slot>& slots, bool force);
    // Leaves the live rows where they are, for text after them.
    void EndRows();
    // A record that could not be written: said at once in plain lines; held
    // for the summary under live rows, which would draw over it.
    void RecordLost(const Slot& slot, const std::string& error) override;
    // Shown as a lost record is.
    void AdapterNote(const Slot& slot, const std::string& text) override;
    // Likewise for a notice about the record file.
    void RecordNotice(const std::string& notice) override;
    void Summary(const std::vector<Slot>& slots, int round);
    bool Live() const { return live_; }

    // One live row for a board at `now` (no line end), fitted to `columns`:
    // the bar goes first, then the row is cut at its end.
    std::string Row(const Slot& slot, SteadyTime now, int columns = 1000) const;

    // With --db: the sender whose state the screen shows under the rows.
    void ShowDatabase(RecordSender* sender) { sender_ = sender; }

private:
    // The database's line ("database: 3 sent, 0 waiting"); empty without --db.
    std::string DatabaseLine() const;
    // What the database's state said anew since the last call; empty without --db.
    std::string DatabaseNews();
    RecordSender* sender_ = nullptr;
    std::string Reason(const StepResult& step) const;
    void Plain(const Slot& slot, const std::string& text);

    bool live_;
    bool utf8_;
    bool colour_;  // rows coloured by their outcome
    std::vector<std::string> steps_;
    size_t labelWidth_ = 14;
    RedrawnLines lines_;
    std::vector<std::string> held_;  // records lost and notices, not yet shown
};

// How a board's last try ended, as the summary counts it: "passed",
// "failed", "no port" (its port did not open), "interrupted" or "removed"
// (taken out while its job ran).
std::string BoardResult(const Slot& slot);
// "7 passed, 1 failed", with ", 17 no port", ", 2 interrupted" and
// ", 1 removed" when any.
std::string CountLine(const std::vector<Slot>& slots);
