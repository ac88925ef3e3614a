// Live rows and plain lines. Live rows are redrawn by moving the cursor up
// over the rows drawn before and writing each row again, erased to its end;
// each row is cut to the terminal's width, so none wraps and the count of
// lines to move over stays right.
#include "station_display.h"

#include <algorithm>
#include <cstdio>

#include "display_text.h"
#include "outcome_mark.h"
#include "record_sender.h"
#include "console.h"
#include "terminal_text.h"

namespace {}  // namespace

// The checks run in this order, so a board that reads both interrupted and removed counts as
// interrupted. A failure counts as "no port" only when the failed step's outcome is NO_PORT; with
// no failed step at all it is "failed".
std::string BoardResult(const Slot& slot) {
    if (slot.record.passed) {
        return "passed";
    }
    if (WasInterrupted(slot)) {
        return "interrupted";
    }
    if (WasRemoved(slot.record)) {
        return "removed";
    }
    const StepResult* failed = FailedStep(slot);
    return failed != nullptr && StepIs(*failed, StepOutcome::NO_PORT) ? "no port" : "failed";
}

// Each tally counts the slots whose BoardResult is exactly its word, so BoardResult runs five
// times per slot. Passed and failed always show; the rest only when above zero: 7 passed, none
// failed, 2 removed gives "7 passed, 0 failed, 2 removed".
std::string CountLine(const std::vector<Slot>& slots) {
    struct Tally {
        const char* result;
        bool always;  // shown even at 0
    };
    const Tally tallies[] = {{"passed", true}, {"failed", true}, {"no port", false}, {"interrupted", false},
                              {"removed", false}};
    std::string line;
    for (const Tally& tally : tallies) {
        int count = 0;
        for (const Slot& slot : slots) {
            count += BoardResult(slot) == tally.result ? 1 : 0;
        }
        if (count > 0 || tally.always) {
            line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + tally.result;
        }
    }
    return line;
}

// Colour is decided once here: only for live rows, and only when ColourWanted agrees.
StationDisplay::StationDisplay(bool live, bool utf8, std::vector<std::string> steps)
    : live_(live), utf8_(utf8), colour_(live && ColourWanted()), steps_(std::move(steps)) {}

// The reason is taken as UTF-8 or as its Shift JIS text by the console's mode, and goes through
// EscapeControls before it reaches the console.
std::string StationDisplay::Reason(const StepResult& step) const {
    return EscapeControls(utf8_ ? step.reason : step.reasonSjis);
}

// Event lines are written only without live rows; under live rows the redrawn row carries the
// state instead.
void StationDisplay::Plain(const Slot& slot, const std::string& text) {
    if (!live_) {
        ConsoleWrite(slot.label + " " + text + "\n");
    }
}

void StationDisplay::StepStarted(const Slot& slot) {
    // The try count is shown only from the second try on.
    std::string attempt = slot.record.tryNumber > 1 ? " (try " + std::to_string(slot.record.tryNumber) + ")" : "";
    Plain(slot, steps_[slot.stepIndex] + " started" + attempt);
}

void StationDisplay::StepEnded(const Slot& slot, const StepResult& step) {
    std::string text = step.tool + " " + step.outcome + ", " + std::to_string(step.blocks) + " blocks";
    if (!step.reason.empty()) {
        text += ": " + Reason(step);
    }
    Plain(slot, text);
}

void StationDisplay::TryEnded(const Slot& slot, bool again) {
    // Removed is checked last, so it takes the place of passed, interrupted or failed.
    std::string result = slot.record.passed ? "passed" : WasInterrupted(slot) ? "interrupted" : "failed";
    if (WasRemoved(slot.record)) {
        result = "removed";
    }
    std::string text = result + " in " + Seconds(slot.record.seconds);
    if (again) {
        text += ", trying again";
    }
    Plain(slot, text);
}

std::string StationDisplay::Row(const Slot& slot, SteadyTime now, int columns) const {
    // The mark first: the outcome reads from the row's start, colour or none.
    std::string row = std::string(ToneMark(RoundTone(slot))) + " " + Pad(slot.label, labelWidth_) + " ";
    // A finished row: result padded to 12, seconds to 8, then the failed tool and its reason, and
    // the whole row cut to the columns.
    if (slot.done) {
        const StepResult* failed = FailedStep(slot);
        row += Pad(BoardResult(slot), 12) + " " + Pad(Seconds(slot.record.seconds), 8);
        if (failed != nullptr) {
            row += " " + failed->tool + ": " + Reason(*failed);
        }
        return CutToColumns(row, columns, utf8_);
    }
    // stepIndex must be a valid index into the step names given at construction.
    const std::string& tool = steps_[slot.stepIndex];
    int total = StepBlockTotal(tool);
    // Blocks read past the step's total show as the total, so the bar and the count never go over
    // full.
    int done = std::min(slot.reading.blocks, total);
    std::string step = tool + (slot.record.tryNumber > 1 ? " #" + std::to_string(slot.record.tryNumber) : "");
    std::string bar = StepBar(done, total) + " ";
    std::string count = BlockCount(done, total) + " " + Seconds(Since(slot.tryStart, now));
    row += Pad(step, 14) + " ";
    // The count and the time say more than the bar: a narrow window loses
    // the bar first.
    bool barFits = static_cast<int>(row.size() + bar.size() + count.size()) <= columns;
    return CutToColumns(row + (barFits ? bar : "") + count, columns, utf8_);
}

void StationDisplay::Refresh(const std::vector<Slot>& slots, bool force) {
    SteadyTime now = std::chrono::steady_clock::now();
    // Without live rows, only the database's new status lines are written; there are no rows to
    // draw.
    if (!live_) {
        std::string news = DatabaseNews();
        if (!news.empty()) {
            ConsoleWrite(news + "\n");
        }
        return;
    }
    // Due limits redrawing to the interval unless forced.
    if (!lines_.Due(now, force)) {
        return;
    }
    std::string database = DatabaseLine();
    // The database line counts as a row, and the rows must be fewer than the console's lines: 23
    // boards plus the database line on a 24-line window switches to plain lines.
    if (static_cast<int>(slots.size() + (database.empty() ? 0 : 1)) >= ConsoleLines()) {
        // The window got shorter than the rows: redrawing would pile them
        // into the scrollback. Plain lines from here on.
        live_ = false;
        // The held notices are written now, since no summary under live rows will flush them, and
        // Forget stops later frames from moving the cursor over the old rows.
        ConsoleWrite("\n(the window is too short for a row per board: plain lines from here)\n");
        for (const std::string& held : held_) {
            ConsoleWrite(held + "\n");
        }
        held_.clear();
        lines_.Forget();
        return;
    }
    // The label width only grows from its start of 14, so the columns do not shift when a long
    // label goes.
    for (const Slot& slot : slots) {
        labelWidth_ = std::max(labelWidth_, slot.label.size());
    }
    // One column is left out of every row.
    int columns = ConsoleColumns() - 1;
    std::vector<std::string> rows;
    std::vector<std::string> colours;
    for (const Slot& slot : slots) {
        rows.push_back(Row(slot, now, columns));
        // One colour per board row; the database line, pushed after, gets none, so the colours
        // list is one short of the rows when it is shown.
        colours.push_back(colour_ ? ToneColour(RoundTone(slot)) : "");
    }
    if (!database.empty()) {
        rows.push_back(database);
    }
    ConsoleWrite(lines_.Frame(rows, columns, utf8_, now, colours));
}

void StationDisplay::EndRows() {
    lines_.Forget();
}

// Held under live rows, which would draw over it; said on stderr otherwise.
void StationDisplay::AdapterNote(const Slot&, const std::string& text) {
    if (live_) {
        held_.push_back(text);
    } else {
        std::fprintf(stderr, "glyphstation: %s\n", text.c_str());
    }
}

void StationDisplay::RecordLost(const Slot& slot, const std::string& error) {
    std::string text = "record not written: " + slot.label + " round " + std::to_string(slot.record.round) + " try " +
                       std::to_string(slot.record.tryNumber) + ": " + error;
    if (live_) {
        held_.push_back(text);
    } else {
        std::fprintf(stderr, "glyphstation: %s\n", text.c_str());
    }
}

void StationDisplay::RecordNotice(const std::string& notice) {
    if (live_) {
        held_.push_back(notice);
    } else {
        ConsoleWrite(notice + "\n");
    }
}

void StationDisplay::Summary(const std::vector<Slot>& slots, int round) {
    size_t portWidth = 4;
    for (const Slot& slot : slots) {
        portWidth = std::max(portWidth, slot.label.size());
    }
    // The seconds are the last try's: the tries column says how many there were.
    std::string text = "\nround " + std::to_string(round) + "\n" + Pad("port", portWidth) + "  " + Pad("result", 11) +
                       "  " + Pad("last try", 8) + "  tries  " + Pad("step", 11) + "  reason\n";
    // On a terminal a long reason goes on under itself, broken at a word.
    int reasonColumn = static_cast<int>(portWidth) + 2 + 11 + 2 + 8 + 2 + 5 + 2 + 11 + 2;
    // Without a console there is no width to wrap to, and a width of 0 keeps each reason on one
    // line.
    int reasonWidth = live_ ? ConsoleColumns() - 1 - reasonColumn : 0;
    for (const Slot& slot : slots) {
        const StepResult* failed = FailedStep(slot);
        char seconds[32];
        // 8.1f and 5d with two blanks match the 8, 2 and 5 counted in reasonColumn.
        std::snprintf(seconds, sizeof seconds, "%8.1f  %5d", slot.record.seconds, slot.record.tryNumber);
        std::string row = Pad(slot.label, portWidth) + "  " + Pad(BoardResult(slot), 11) + "  " + seconds;
        if (failed != nullptr) {
            row += "  " + Pad(failed->tool, 11) + "  ";
            // Below 20 columns wrapping is skipped and the reason runs on one line.
            if (reasonWidth >= 20) {
                std::vector<std::string> lines = WrapAtWords(Reason(*failed), reasonWidth, utf8_);
                for (size_t i = 0; i < lines.size(); ++i) {
                    // Each further line is indented to reasonColumn, so the wrapped reason stays
                    // in its column.
                    row += (i == 0 ? "" : "\n" + std::string(static_cast<size_t>(reasonColumn), ' ')) + lines[i];
                }
            } else {
                row += Reason(*failed);
            }
        }
        text += row + "\n";
    }
    // Lost records and notices held while live come after the table, then are dropped.
    for (const std::string& held : held_) {
        text += held + "\n";
    }
    held_.clear();
    text += CountLine(slots) + "\n";
    // A port given by its number that did not open: most often the board's
    // device has another name than the number stands for here.
    for (const Slot& slot : slots) {
        // A port with neither path nor label given and no port opened gets the hint; the break
        // shows it once per summary, however many ports match.
        if (slot.port.path.empty() && slot.port.label.empty() && BoardResult(slot) == "no port") {
            text += "(" + slot.label + " is the device " + slot.device +
                    " here: glyphstation --list shows the serial ports there are, and a port may be given as "
                    "the device --list names, with a label if it is long: A1=DEVICE)\n";
            break;
        }
    }
    std::string database = DatabaseLine();
    if (!database.empty()) {
        text += database + "\n";
    }
    ConsoleWrite(text);
}

std::string StationDisplay::DatabaseLine() const {
    return sender_ == nullptr ? "" : SenderStatusText(sender_->Status());
}

std::string StationDisplay::DatabaseNews() {
    return sender_ == nullptr ? "" : sender_->News();
}
