// What the operator of a fixture sees. On a terminal whose window holds
// them: a header with the totals (passed, failed, ports that did not open,
// interrupted boards, yield, boards per hour) and one row per slot with its
// key, its state, its adapter's serial number and its own counts, redrawn in
// place at most ten times a second; a failure rings the bell once. In a
// window too short for the rows, and elsewhere: one plain line per event.
#pragma once

#include <string>
#include <vector>

#include "display_text.h"
#include "job_events.h"
#include "outcome_mark.h"
#include "record_sender.h"
#include "slot.h"
#include "station_display.h"

class FixtureDisplay : public JobEvents {
public:
    // `terminal`: standard output takes cursor movement, so the rows are
    // drawn in place whenever the window is tall enough for them.
    FixtureDisplay(bool terminal, bool utf8, std::vector<std::string> steps);

    // `whyNoKeys` says why no key can start a slot (empty when keys work).
    void Start(const std::vector<Slot>& slots, const std::string& whyNoKeys);
    void Arrived(const Slot& slot);
    void Removed(const Slot& slot);
    void JobEnded(const Slot& slot);
    // The records the file has not taken and that wait to be written (0
    // once all are), with why the last try failed.
    void RecordsHeld(size_t count, const std::string& error);
    // `--until` boards have passed: the lot is complete.
    void LotComplete(int passed);
    // The boards passed of the lot's `until` (0: no lot), for the header.
    void LotProgress(int passed, int until) {
        lotPassed_ = passed;
        lotSize_ = until;
    }
    // Whether the slot keys, q and Esc reach the station (a terminal).
    void KeysWork(bool work) { keys_ = work; }
    // What each key does, for '?' and the footer.
    std::string KeysHelp(const std::vector<Slot>& slots) const;
    std::string Footer(const std::vector<Slot>& slots) const;
    // A message: under the live rows, or a plain line.
    void Note(const std::string& text);
    // The screen may have been written over (the station was stopped and
    // continued): the rows are drawn afresh below.
    void Continued();
    void Refresh(const std::vector<Slot>& slots, bool force);
    void End(const std::vector<Slot>& slots);

    void StepStarted(const Slot& slot) override;
    void StepEnded(const Slot& slot, const StepResult& step) override;
    void TryEnded(const Slot& slot, bool again) override;
    void RecordLost(const Slot& slot, const std::string& error) override;
    // Shown as a lost record is.
    void AdapterNote(const Slot& slot, const std::string& text) override;
    void RecordNotice(const std::string& notice) override;

    // The header line and one slot's row at `now` (no line ends), the row
    // fitted to `columns`: the bar goes first, then the serial number and
    // counts, then the failure's reason is cut; the outcome, the block count,
    // the time and what to do next stay.
    std::string Header(const std::vector<Slot>& slots, SteadyTime now) const;
    std::string SlotRow(const Slot& slot, SteadyTime now, int columns = 1000) const;
    // The compact grid for a window too short for a row per slot: cells of
    // key, mark and label, the slots that need the operator first, as many
    // to a line as `columns` holds; under them the rows of the slots that
    // need the operator, which say what to do, each with its failure's
    // reason under it when the row has no room for it: the first at least,
    // as many as `lineCount` lines in all hold. `colours`: whether the cells
    // carry theirs; *tones, when given, each line's slot tone (NONE for the
    // cells, which carry their own).
    std::vector<std::string> Grid(const std::vector<Slot>& slots, SteadyTime now, int columns, bool colours,
                                  size_t lineCount = 0, std::vector<Tone>* tones = nullptr) const;
    // A failure's reason for the line under `row` when the row has no room
    // for it; empty when it does, or the slot shows no failure.
    std::string ReasonLine(const Slot& slot, const std::string& row, int columns) const;
    bool Live() const { return live_; }

    // With --db: the sender whose state the screen shows under the rows.
    void ShowDatabase(RecordSender* sender) { sender_ = sender; }

private:
    // The database's line ("database: 3 sent, 0 waiting"); empty without --db.
    std::string DatabaseLine() const;
    // What the database's state said anew since the last call; empty without --db.
    std::string DatabaseNews();
    RecordSender* sender_ = nullptr;
    void Line(const std::string& text);
    std::string Verdict(const Slot& slot, std::string* reason) const;
    bool Fits(size_t slotCount) const;
    // The lines the live screen takes besides the slots': header, footer, notes.
    size_t FrameLines() const;
    bool GridFits(const std::vector<Slot>& slots, int columns) const;

    bool terminal_;
    bool live_ = false;
    bool utf8_;
    StationDisplay plain_;  // the step lines, as a round prints them
    std::vector<std::string> steps_;
    SteadyTime started_;
    size_t labelWidth_ = 14;
    RedrawnLines lines_;
    int columns_ = 0;  // the window's size at the last redraw
    int rows_ = 0;
    bool force_ = false;
    size_t held_ = 0;                 // records held back
    int lotPassed_ = 0;
    int lotSize_ = 0;
    bool keys_ = false;
    bool colour_ = false;             // rows coloured by their tone
    size_t notesDrawn_ = 0;           // notes in the last frame drawn
    std::vector<std::string> notes_;  // messages shown under the rows
};
