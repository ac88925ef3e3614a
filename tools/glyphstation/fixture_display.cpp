// The fixture's screen: its header, its slot rows and its plain lines. Live
// rows are redrawn as the round's are: up over the lines drawn before, each
// line written again, cut to the width and erased to its end. Messages that
// come while the rows are live (a record not written) are kept in the lines
// under the rows, never under the cursor's redraw.
#include "fixture_display.h"

#include <algorithm>
#include <cstdio>

#include "display_text.h"
#include "record_sender.h"
#include "station_system.h"

namespace {
// Only the newest notes show under the live rows; End prints every one.
constexpr size_t NOTES_SHOWN = 3;

std::string KeyName(char key) {
    // A slot without a key (0) shows a blank, so every row keeps the same columns.
    return key == 0 ? " " : std::string(1, key);
}
}  // namespace

// plain_ is a display that is never live; it takes the step lines whenever this one is not live.
FixtureDisplay::FixtureDisplay(bool live, bool utf8, std::vector<std::string> steps)
    : live_(live),
      utf8_(utf8),
      plain_(false, utf8, steps),
      steps_(std::move(steps)),
      started_(std::chrono::steady_clock::now()) {}

// While live, plain lines are dropped: the redrawn rows show the same state.
void FixtureDisplay::Line(const std::string& text) {
    if (!live_) {
        ConsoleWrite(text + "\n");
    }
}

// The widest label is found before any row is drawn, and SlotRow pads every label to it.
void FixtureDisplay::Start(const std::vector<Slot>& slots, bool keys) {
    for (const Slot& slot : slots) {
        labelWidth_ = std::max(labelWidth_, slot.label.size());
    }
    if (!keys) {
        Line("(keys start slots only on a terminal: here each slot starts when its board arrives)");
    }
    for (const Slot& slot : slots) {
        Line(slot.label + (slot.present
                               ? " board present: waiting for it to be taken away" +
                                     std::string(keys && slot.key != 0 ? ", or for key " + KeyName(slot.key) : "")
                               : " waiting for a board"));
    }
}

void FixtureDisplay::Arrived(const Slot& slot) {
    Line(slot.label + " board arrived");
}

void FixtureDisplay::Removed(const Slot& slot) {
    Line(slot.label + " board removed");
}

void FixtureDisplay::JobEnded(const Slot& slot) {
    // Only a live screen rings the bell, and only for a board that did not pass.
    if (!slot.record.passed && live_) {
        ConsoleWrite("\a");
    }
}

void FixtureDisplay::StepStarted(const Slot& slot) {
    if (!live_) {
        plain_.StepStarted(slot);
    }
}

void FixtureDisplay::StepEnded(const Slot& slot, const StepResult& step) {
    if (!live_) {
        plain_.StepEnded(slot, step);
    }
}

// While live, the slot's row shows the try's end, so no line is written.
void FixtureDisplay::TryEnded(const Slot& slot, bool again) {
    if (live_) {
        return;
    }
    std::string text = slot.label + " " + BoardResult(slot) + " in " + Seconds(slot.record.seconds);
    if (again) {
        text += ", trying again";
    } else if (!WasInterrupted(slot)) {
        text += ", started by " + slot.record.startedBy + ": remove board";
    }
    if (slot.record.repeat > 0) {
        text += " (board " + slot.record.adapter.serial + " passed " + std::to_string(slot.record.repeat) + " time" +
                (slot.record.repeat == 1 ? "" : "s") + " before)";
    }
    ConsoleWrite(text + "\n");
}

void FixtureDisplay::RecordLost(const Slot& slot, const std::string& error) {
    std::string text = "record not written: " + slot.label + " board " + std::to_string(slot.record.round) + " try " +
                       std::to_string(slot.record.tryNumber) + ": " + error;
    // While live, a line written now would be drawn over by the next redraw, so the text waits in
    // notes_ under the rows; otherwise it goes straight to standard error.
    if (live_) {
        notes_.push_back(text);
    } else {
        std::fprintf(stderr, "glyphstation: %s\n", text.c_str());
    }
}

std::string FixtureDisplay::Header(const std::vector<Slot>& slots, SteadyTime now) const {
    int passed = 0;
    int failed = 0;
    for (const Slot& slot : slots) {
        passed += slot.passedCount;
        failed += slot.failedCount;
    }
    char text[160];
    double hours = std::chrono::duration<double>(now - started_).count() / 3600.0;
    // The yield is a whole percent, cut down: 7 passed and 2 failed give 700 / 9 = 77%. 9 boards
    // in half an hour give 18 boards/hour, and no time gone gives 0.
    std::snprintf(text, sizeof text, "passed %d  failed %d  yield %s  boards/hour %.0f", passed, failed,
                  passed + failed == 0 ? "-" : (std::to_string(100 * passed / (passed + failed)) + "%").c_str(),
                  hours > 0 ? (passed + failed) / hours : 0.0);
    std::string database = DatabaseStatusText();
    return database.empty() ? std::string(text) : std::string(text) + "  " + database;
}

std::string FixtureDisplay::SlotRow(const Slot& slot, SteadyTime now, int columns) const {
    std::string row = KeyName(slot.key) + " " + Pad(slot.label, labelWidth_) + " ";
    std::string state;
    if (slot.running) {
        const std::string& tool = steps_[slot.stepIndex];
        int total = StepBlockTotal(tool);
        // `done` is capped at the tool's total, so the bar and the count never pass the step's
        // end.
        int done = std::min(slot.reading.blocks, total);
        state = Pad(tool, 12) + " " + StepBar(done, total) + " " + BlockCount(done, total) + " " +
                Seconds(Since(slot.tryStart, now));
    } else if (!slot.present) {
        state = "insert board";
    } else if (slot.round == 0) {
        state = slot.key != 0 ? "board in place: press " + KeyName(slot.key) : "board in place: remove it";
    } else {
        const StepResult* failed = FailedStep(slot);
        // A try started by key waits for the key again; any other start waits for the board to be
        // taken out.
        std::string next = slot.record.startedBy == "key" ? "next: press " + KeyName(slot.key) : "remove board";
        state = slot.record.passed ? "PASSED - " + next
                : failed != nullptr
                    ? "FAILED " + failed->tool + ": " + (utf8_ ? failed->reason : failed->reasonSjis) + " - " + next
                    : "FAILED - " + next;
    }
    std::string tail = "  " + (slot.record.adapter.serial.empty() ? std::string() : slot.record.adapter.serial + "  ") +
                       std::to_string(slot.passedCount) + " passed " + std::to_string(slot.failedCount) + " failed";
    if (slot.record.repeat > 0 && !slot.running) {
        tail += "  repeat " + std::to_string(slot.record.repeat);
    }
    // The state says most: the tail goes first when the row is too wide.
    int room = columns - static_cast<int>(row.size() + tail.size());
    if (room >= 24) {
        return row + Pad(CutToColumns(state, room, utf8_), static_cast<size_t>(room)) + tail;
    }
    return CutToColumns(row + state, columns, utf8_);
}

void FixtureDisplay::Refresh(const std::vector<Slot>& slots, bool force) {
    SteadyTime now = std::chrono::steady_clock::now();
    if (!live_) {
        // When not live, database news is printed as a plain line instead of in a header.
        std::string news = DatabaseNews();
        if (!news.empty()) {
            ConsoleWrite(news + "\n");
        }
        return;
    }
    // lines_ decides whether a frame is due at `now`; `force` asks for one at once.
    if (!lines_.Due(now, force)) {
        return;
    }
    // One column less than the console's width is used for each line.
    int columns = ConsoleColumns() - 1;
    std::vector<std::string> lines = {Header(slots, now)};
    for (const Slot& slot : slots) {
        lines.push_back(SlotRow(slot, now, columns));
    }
    // The index of the first note to show, so that at most NOTES_SHOWN of the newest appear.
    size_t first = notes_.size() > NOTES_SHOWN ? notes_.size() - NOTES_SHOWN : 0;
    lines.insert(lines.end(), notes_.begin() + static_cast<long>(first), notes_.end());
    ConsoleWrite(lines_.Frame(lines, columns, utf8_, now));
}

void FixtureDisplay::End(const std::vector<Slot>& slots) {
    // At the end the header is printed once more, followed by every note, including those the live
    // rows no longer showed.
    std::string text = "\n" + Header(slots, std::chrono::steady_clock::now()) + "\n";
    for (const std::string& note : notes_) {
        text += note + "\n";
    }
    ConsoleWrite(text);
}
