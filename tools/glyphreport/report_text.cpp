// The short text summary: the same numbers as the HTML page, in plain lines
// (UTF-8, as the records hold station names and reasons) that a script can
// read too; the lists are cut to their largest entries.
#include "report_text.h"

#include <cstdio>

#include "record_time.h"
#include "terminal_text.h"

namespace {
// Caps every list in the summary (reasons, patterns, outliers, failed boards).
const size_t LISTED = 10;  // entries of a list shown before "and N more"

// Sized to the number: seconds read from a record may be as large as 1e308.
std::string Format(const char* format, double value) {
    // The first call, with no buffer, only counts characters. The string gets one more byte for
    // snprintf's terminating NUL, and the resize drops it. A negative count gives empty text.
    int size = std::snprintf(nullptr, 0, format, value);
    std::string text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    std::snprintf(&text[0], text.size(), format, value);
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return text;
}

// A text from the records, as a terminal shows it safely.
std::string Shown(const std::string& text) {
    return EscapeControls(text);
}

// Boards per hour with boards: 45 boards in 6 hours gives "7.5". Zero hours gives "-".
std::string Rate(long boards, long hours) {
    return hours > 0 ? Format("%.1f", static_cast<double>(boards) / static_cast<double>(hours)) : "-";
}

// For a list of 13 entries, 10 are shown and this adds "and 3 more".
std::string More(size_t total) {
    return total > LISTED ? "  and " + std::to_string(total - LISTED) + " more\n" : "";
}
}  // namespace

std::string ReportText(const ReportNumbers& n) {
    std::string t;
    t += "records: " + std::to_string(n.records) + " tries of " + std::to_string(n.boards.size()) + " boards";
    if (n.duplicates > 0) {
        t += " (" + std::to_string(n.duplicates) + " duplicate records counted once)";
    }
    t += "\n";
    // With no boards, the summary stops after the record count, before any line that needs a
    // period or a yield.
    if (n.boards.empty()) {
        return t + "no boards in the records chosen\n";
    }
    t += "period: " + n.clock.zone.Text(n.first) + " to " + n.clock.zone.Text(n.last) + " (first tries, " +
         n.clock.zone.Name() + ")\n";
    t += "boards: " + std::to_string(n.boards.size()) + ": " + std::to_string(n.passed) + " passed, " +
         std::to_string(n.failed) + " failed, " + std::to_string(n.noPort) + " no port, " +
         std::to_string(n.interrupted) + " interrupted\n";
    // Each yield names its own denominator. Final yield divides by passed + failed, so no-port and
    // interrupted boards are left out of it.
    t += "first-pass yield: " + Percent(n.firstPassed, n.firstPassCounted) + " (" + std::to_string(n.firstPassed) +
         " of " + std::to_string(n.firstPassCounted) + " boards whose first try ran to a verdict)\n";
    t += "final yield: " + Percent(n.passed, n.passed + n.failed) + " (" + std::to_string(n.passed) + " of " +
         std::to_string(n.passed + n.failed) + ")\n";
    t += "boards per hour: " + Rate(static_cast<long>(n.boards.size()), n.activeHours) + " (" +
         std::to_string(n.boards.size()) + " boards in " + std::to_string(n.activeHours) +
         (n.activeHours == 1 ? " hour" : " hours") + " with boards)\n";
    t += "failures by reason: " + std::to_string(n.failedTries) + " failed tries\n";
    // Shows the first LISTED entries in the order n.reasons holds them.
    for (size_t i = 0; i < n.reasons.size() && i < LISTED; ++i) {
        t += Format("%7.0f  ", static_cast<double>(n.reasons[i].count)) + Shown(n.reasons[i].text) + "\n";
    }
    t += More(n.reasons.size());
    t += "failures by pattern (numbers as N):\n";
    for (size_t i = 0; i < n.patterns.size() && i < LISTED; ++i) {
        // %7.0f right-aligns each count in seven columns so the texts line up.
        t += Format("%7.0f  ", static_cast<double>(n.patterns[i].tries)) + Shown(n.patterns[i].step + ": " + n.patterns[i].text) + "\n";
    }
    t += More(n.patterns.size());
    // Shift totals appear only when --shifts gave shift times.
    if (!n.clock.shifts.empty()) {
        t += "by shift (boards, first-pass yield, final yield, failed):\n";
        for (const ShiftRow& r : n.shiftTotals) {
            const Tally& c = r.tally;
            t += "  " + ShiftName(n.clock.shifts, r.shift) + ": " + std::to_string(c.boards) + ", " +
                 Percent(c.firstPassed, c.firstPassCounted) + ", " + Percent(c.passed, c.passed + c.failed) + ", " +
                 std::to_string(c.failed) + "\n";
        }
    }
    t += "by station and slot (boards, first-pass yield, failed):\n";
    for (size_t s = 0; s < n.stations.size(); ++s) {
        for (size_t p = 0; p < n.ports.size(); ++p) {
            const SlotCell& cell = n.grid[s][p];
            if (cell.boards > 0) {
                t += "  " + Shown(n.stations[s]) + " " + Shown(n.ports[p]) + ": " + std::to_string(cell.boards) + ", " +
                     Percent(cell.firstPassed, cell.firstPassCounted) + ", " + std::to_string(cell.failed) + "\n";
            }
        }
    }
    if (n.timed > 0) {
        t += "time per board (s): median " + Format("%.1f", n.median) + ", quartiles " +
             Format("%.1f", n.lowerQuartile) + " to " + Format("%.1f", n.upperQuartile) + ", range " +
             Format("%.1f", n.minimum) + " to " + Format("%.1f", n.maximum) + ", mean " + Format("%.1f", n.mean) +
             ", over " + std::to_string(n.timed) + " boards; " + std::to_string(n.outliers.size()) + " outliers\n";
        for (size_t i = 0; i < n.outliers.size() && i < LISTED; ++i) {
            // outliers, like failedBoards, holds indices into n.boards, not boards.
            const Board& b = n.boards[n.outliers[i]];
            t += "  " + Format("%.1f s  ", b.Seconds()) + Shown(b.First().station) + " " + Shown(b.First().port) + " " +
                 n.clock.zone.Text(b.First().start) + "\n";
        }
        t += More(n.outliers.size());
    }
    t += "retries: " + std::to_string(n.retriedBoards) + " boards tried again (" + std::to_string(n.retryTries) +
         " more tries), " + std::to_string(n.passedOnRetry) + " passed on a later try\n";
    t += "repeats: " + std::to_string(n.repeatedBoards) + " boards whose adapter had passed before; " +
         std::to_string(n.serialsPassedAgain.size()) + " adapter serials passed more than once here\n";
    t += "failed boards: " + std::to_string(n.failedBoards.size()) + "\n";
    for (size_t i = 0; i < n.failedBoards.size() && i < LISTED; ++i) {
        const Board& b = n.boards[n.failedBoards[i]];
        // Each failed board shows its first try's time and place and its last try's failure.
        t += "  " + n.clock.zone.Text(b.First().start) + " " + Shown(b.First().station) + " " + Shown(b.First().port) +
             ": " + Shown(FailureText(b.Last())) + "\n";
    }
    t += More(n.failedBoards.size());
    return t;
}

// Lists every try UnitTries returns for the serial. The failure and adapter parts appear only when
// they are non-empty, and the record's source ends each line.
std::string UnitText(const ReportNumbers& n, const std::string& unit) {
    std::vector<const ReportTry*> tries = UnitTries(n, unit);
    std::string t = "unit " + Shown(unit) + ": " + std::to_string(tries.size()) + " tries\n";
    for (const ReportTry* r : tries) {
        t += "  " + n.clock.zone.Text(r->start) + " " + Shown(r->station) + " " + Shown(r->port) + " round " +
             std::to_string(r->round) + " try " + std::to_string(r->tryNumber) + ": " + ResultText(ResultOf(*r));
        std::string failure = FailureText(*r);
        t += (failure.empty() ? "" : ", " + Shown(failure)) +
             (r->adapterSerial.empty() ? "" : ", adapter " + Shown(r->adapterSerial)) +
             " (" + SourceText(*r) + ")\n";
    }
    return t;
}
