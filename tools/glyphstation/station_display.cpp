// Live rows and plain lines. Live rows are redrawn by moving the cursor up
// over the rows drawn before and writing each row again, erased to its end;
// each row is cut to the terminal's width, so none wraps and the count of
// lines to move over stays right.
#include "station_display.h"

#include <algorithm>
#include <cstdio>

#include "station_system.h"

namespace {
constexpr int BAR_WIDTH = 20;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

std::string Pad(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

double Since(SteadyTime start, SteadyTime now) {
    return std::chrono::duration<double>(now - start).count();
}

// The bytes and the terminal columns of the character at text[i]: UTF-8
// (three bytes and more are the wide Japanese characters here), or Shift_JIS
// (two-byte characters are wide, one-byte half-width kana are not).
void Character(const std::string& text, size_t i, bool utf8, size_t* bytes, int* columns) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *bytes = 1;
    *columns = 1;
    if (utf8 && c >= 0xC0) {
        *bytes = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        *columns = *bytes >= 3 ? 2 : 1;
    } else if (!utf8 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
        *bytes = 2;
        *columns = 2;
    }
}

// Cuts a text to at most `limit` terminal columns without splitting a
// character, ending a cut text with "...".
std::string CutToColumns(const std::string& text, int limit, bool utf8) {
    int width = 0;
    size_t i = 0;
    size_t fits = 0;  // bytes that fit with room for "..."
    while (i < text.size()) {
        size_t bytes;
        int columns;
        Character(text, i, utf8, &bytes, &columns);
        if (width + columns <= limit - 3) {
            fits = i + bytes;
        }
        width += columns;
        i += bytes;
        if (width > limit) {
            return text.substr(0, fits) + "...";
        }
    }
    return text;
}
}  // namespace

std::string CountLine(const std::vector<BoardState>& boards) {
    int passed = 0;
    int failed = 0;
    int interrupted = 0;
    for (const BoardState& board : boards) {
        if (board.record.passed) {
            ++passed;
        } else if (WasInterrupted(board)) {
            ++interrupted;
        } else {
            ++failed;
        }
    }
    std::string line = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (interrupted > 0) {
        line += ", " + std::to_string(interrupted) + " interrupted";
    }
    return line;
}

StationDisplay::StationDisplay(bool live, bool utf8, std::vector<std::string> steps)
    : live_(live), utf8_(utf8), steps_(std::move(steps)) {}

std::string StationDisplay::Reason(const StepResult& step) const {
    return utf8_ ? step.reason : step.reasonSjis;
}

void StationDisplay::Plain(const BoardState& board, const std::string& text) {
    if (!live_) {
        ConsoleWrite(board.label + " " + text + "\n");
    }
}

void StationDisplay::StepStarted(const BoardState& board) {
    std::string attempt = board.record.tryNumber > 1 ? " (try " + std::to_string(board.record.tryNumber) + ")" : "";
    Plain(board, steps_[board.stepIndex] + " started" + attempt);
}

void StationDisplay::StepEnded(const BoardState& board, const StepResult& step) {
    std::string text = step.tool + " " + OutcomeText(step.outcome) + ", " + std::to_string(step.blocks) + " blocks";
    if (!step.reason.empty()) {
        text += ": " + Reason(step);
    }
    Plain(board, text);
}

void StationDisplay::TryEnded(const BoardState& board, bool again) {
    std::string text = std::string(board.record.passed ? "passed" : "failed") + " in " + Seconds(board.record.seconds);
    if (again) {
        text += ", trying again";
    }
    Plain(board, text);
}

std::string StationDisplay::Row(const BoardState& board, SteadyTime now) const {
    std::string row = Pad(board.label, labelWidth_) + " ";
    if (board.done) {
        const StepResult* failed = FailedStep(board);
        std::string result = board.record.passed ? "passed" : WasInterrupted(board) ? "interrupted" : "failed";
        row += Pad(result, 12) + " " + Pad(Seconds(board.record.seconds), 8);
        if (failed != nullptr) {
            row += " " + failed->tool + ": " + Reason(*failed);
        }
        return row;
    }
    const std::string& tool = steps_[board.stepIndex];
    int total = StepBlockTotal(tool);
    int done = std::min(board.reading.blocks, total);
    int filled = done * BAR_WIDTH / total;
    std::string step = tool + (board.record.tryNumber > 1 ? " #" + std::to_string(board.record.tryNumber) : "");
    row += Pad(step, 14) + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(BAR_WIDTH - filled), '.') + "] " +
           Pad(std::to_string(done) + "/" + std::to_string(total), 8) + " " + Seconds(Since(board.tryStart, now));
    return row;
}

void StationDisplay::Refresh(const std::vector<BoardState>& boards, bool force) {
    if (!live_) {
        return;
    }
    SteadyTime now = std::chrono::steady_clock::now();
    if (!force && rowsDrawn_ > 0 && now - lastDraw_ < REDRAW_INTERVAL) {
        return;
    }
    lastDraw_ = now;
    for (const BoardState& board : boards) {
        labelWidth_ = std::max(labelWidth_, board.label.size());
    }
    std::string frame;
    if (rowsDrawn_ > 0) {
        frame += "\x1b[" + std::to_string(rowsDrawn_) + "A";
    }
    // A row that wrapped would take two lines and spoil the count of lines
    // to move up over; rows are cut to the terminal's width instead.
    int columns = ConsoleColumns() - 1;
    for (const BoardState& board : boards) {
        frame += "\r" + CutToColumns(Row(board, now), columns, utf8_) + "\x1b[K\n";
    }
    rowsDrawn_ = static_cast<int>(boards.size());
    ConsoleWrite(frame);
}

void StationDisplay::EndRows() {
    rowsDrawn_ = 0;
}

void StationDisplay::Summary(const std::vector<BoardState>& boards, int round) {
    size_t portWidth = 4;
    for (const BoardState& board : boards) {
        portWidth = std::max(portWidth, board.label.size());
    }
    std::string text = "\nround " + std::to_string(round) + "\n" + Pad("port", portWidth) + "  " +
                       Pad("result", 11) + "  " + Pad("seconds", 7) + "  " + Pad("step", 11) + "  reason\n";
    for (const BoardState& board : boards) {
        const StepResult* failed = FailedStep(board);
        std::string result = board.record.passed ? "passed" : WasInterrupted(board) ? "interrupted" : "failed";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%7.1f", board.record.seconds);
        std::string row = Pad(board.label, portWidth) + "  " + Pad(result, 11) + "  " + seconds;
        if (failed != nullptr) {
            row += "  " + Pad(failed->tool, 11) + "  " + Reason(*failed);
        }
        text += row + "\n";
    }
    text += CountLine(boards) + "\n";
    ConsoleWrite(text);
}
