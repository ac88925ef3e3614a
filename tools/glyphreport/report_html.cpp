// The report page: key figures first, then one section per question, each a
// chart or a table; inline style and SVG only, so the file opens anywhere,
// offline, with nothing to run.
#include "report_html.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "record_time.h"
#include "report_svg.h"

namespace {
// Caps the Images and FailedBoards tables; each section passes the same cap to More, which only
// speaks when the list is longer than the cap.
const size_t TABLE_ROWS = 500;  // rows of a long table before "and N more"
const size_t REASON_ROWS = 20;
// Rows of the outlier table in Times; the outlier count above the table still counts them all.
const size_t OUTLIER_ROWS = 20;
const size_t SERIAL_ROWS = 20;  // an adapter left in its slot passes once per board
// Rows of the pattern table in Reasons; the cumulative share column stops there too.
const size_t PATTERN_ROWS = 20;
const size_t TREND_PATTERNS = 3;  // the largest patterns, each a chart over time
// Cap for the slot table in FailureDetails and for each value table in YieldsBy.
const size_t SLOT_ROWS = 20;
// Cap for the per-day shift table, which is walked from its end so the latest shifts are kept.
const size_t SHIFT_ROWS = 60;

// The page's only styling. Grid sets the good, fair, poor and none classes; Cell with number set
// uses td.n; overflow-wrap lets long paths and reasons break inside a cell instead of widening the
// page.
const char STYLE[] =
    // Japanese reasons: Windows' own UI fonts, then the Noto CJK of Linux.
    "body{font-family:\"Segoe UI\",\"Yu Gothic UI\",Meiryo,\"Noto Sans CJK JP\",\"Noto Sans JP\",sans-serif;"
    "margin:24px auto;max-width:980px;padding:0 16px;color:#222;background:#fff}"
    "h1{font-size:24px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ccc}"
    ".note{color:#555;font-size:13px}"
    ".tiles{display:flex;flex-wrap:wrap;gap:10px;margin:16px 0}"
    ".tile{flex:1 1 0;border:1px solid #ccc;border-radius:6px;padding:8px 10px;min-width:96px}"
    ".tile b{display:block;font-size:26px}.tile span{font-size:13px;color:#555}"
    "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ddd;padding:3px 8px;text-align:left}"
    "th{background:#f3f3f3}td.n{text-align:right}"
    ".grid td{text-align:center;min-width:44px}.good{background:#c8e6c9}.fair{background:#ffe0a0}"
    ".poor{background:#f8b4b4}.none{background:#f3f3f3}"
    "table{max-width:100%}td{overflow-wrap:anywhere}";

std::string Num(long value) {
    return std::to_string(value);
}

// One decimal, rounded by snprintf: 12.345 becomes "12.3".
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A histogram's columns: equal bins from `minimum`, each labelled by its
// start with as many decimals as tell one from the next.
std::vector<Column> HistogramColumns(const std::vector<long>& histogram, double minimum, double binSeconds,
                                     double maximum, const std::string& what) {
    // Adds decimals until one bin width is at least about one unit of the last digit, up to four.
    // For a width of 0.05, one decimal gives 0.5, so a second is added; 0.05 times 100 is 5, so
    // two decimals. The 0.999 allows for widths like 0.01 that come out a hair under 1 when
    // scaled. A zero width skips the loop and keeps one decimal.
    int decimals = 1;
    while (binSeconds > 0 && decimals < 4 && binSeconds * std::pow(10.0, decimals) < 0.999) {
        ++decimals;
    }
    auto at = [decimals](double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
        return std::string(text);
    };
    std::vector<Column> bins;
    for (size_t i = 0; i < histogram.size(); ++i) {
        double from = minimum + binSeconds * static_cast<double>(i);
        // With a zero width every bin starts at minimum, so its range is written as minimum to
        // maximum.
        double to = binSeconds > 0 ? from + binSeconds : maximum;
        // Each column carries the count as its value, the bin's start as the short label, and a
        // sentence with the bin's range and count.
        bins.push_back(Column{static_cast<double>(histogram[i]), at(from) + " s",
                              at(from) + " to " + at(to) + " s: " + std::to_string(histogram[i]) + " " + what});
    }
    return bins;
}

// Both texts are escaped here, so callers pass plain text, never markup.
std::string Tile(const std::string& value, const std::string& label) {
    return "<div class=\"tile\"><b>" + HtmlText(value) + "</b><span>" + HtmlText(label) + "</span></div>";
}

// Escapes its text, so it cannot hold markup; Grid builds its header labels with raw strings for
// that reason.
std::string Cell(const std::string& text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + HtmlText(text) + "</td>";
}

// Empty unless the list is longer than the cap. With 25 patterns and a cap of 20 it reads "and 5
// more patterns". The cap is passed, not the rows drawn, which is the same number whenever the
// note appears.
std::string More(size_t total, size_t shown, const std::string& what) {
    return total > shown ? "<p class=\"note\">and " + std::to_string(total - shown) + " more " + what +
                               " (choose fewer with --since, --until or --station)</p>"
                         : "";
}

// A bucket under the axis on the zone's clock: "12-13 09:00" for an hour
// (with its offset when clocks went back and the hour came twice), the date
// its day, week or days began otherwise.
std::string BucketLabel(const ReportNumbers& n, size_t i) {
    // Takes the date from the first ten characters of the clock text, and for hours characters 5
    // to 9 and 11 to 15, month-day and hour:minute.
    const ReportZone& zone = n.clock.zone;
    std::string text = zone.ClockText(n.buckets[i].start);
    // Day, week and multi-day buckets show only the date they began on.
    if (n.bucketSeconds != 3600) {
        return text.substr(0, 10);
    }
    std::string label = text.substr(5, 5) + " " + text.substr(11, 5);
    // Neighbouring buckets with the same local start are the hour repeated when clocks went back.
    // The offset is the only thing that tells them apart. This relies on the buckets being in time
    // order.
    bool twice = (i > 0 && n.buckets[i - 1].localStart == n.buckets[i].localStart) ||
                 (i + 1 < n.buckets.size() && n.buckets[i + 1].localStart == n.buckets[i].localStart);
    return twice ? label + " " + ReportZone::OffsetText(zone.OffsetAt(n.buckets[i].start)) : label;
}

std::string OverTime(const ReportNumbers& n) {
    // Integer division names other widths in whole days: 172800 seconds gives "2 days".
    std::string unit = n.bucketSeconds == 3600        ? "hour"
                       : n.bucketSeconds == 86400     ? "day"
                       : n.bucketSeconds == 7 * 86400 ? "week (from Monday)"
                                                      : std::to_string(n.bucketSeconds / 86400) + " days";
    std::vector<Column> rates;
    std::vector<Column> yields;
    for (size_t i = 0; i < n.buckets.size(); ++i) {
        const TimeBucket& b = n.buckets[i];
        std::string when = BucketLabel(n, i);
        // Divides by the hours that had a board, not by the bucket's length. A day of 400 boards
        // started in 8 different hours shows 50. A bucket with no such hours shows 0.
        double rate = b.activeHours > 0 ? static_cast<double>(b.boards) / static_cast<double>(b.activeHours) : 0;
        rates.push_back(Column{
            rate, when, when + ": " + Num(b.boards) + " boards in " + Num(b.activeHours) + " hours with boards"});
        // NaN rather than 0, so a bucket in which no first try reached a verdict differs from one
        // whose first tries all failed.
        double yield = b.firstPassCounted > 0
                           ? 100.0 * static_cast<double>(b.firstPassed) / static_cast<double>(b.firstPassCounted)
                           : std::numeric_limits<double>::quiet_NaN();
        yields.push_back(Column{yield, when,
                                when + ": " + Percent(b.firstPassed, b.firstPassCounted) + " (" + Num(b.firstPassed) +
                                    " of " + Num(b.firstPassCounted) + ")"});
    }
    // Escaped once and reused in both headings.
    const std::string zone = " (" + HtmlText(n.clock.zone.Name()) + ")";
    std::string s = "<h2>First-pass yield by " + unit + zone + "</h2>" + SvgPercentLine(yields, "#1b7a3a");
    s += "<h2>Boards per hour, by " + unit + zone + "</h2>";
    // For buckets longer than an hour the rate needs its divisor explained; hourly buckets need no
    // note.
    if (n.bucketSeconds != 3600) {
        s += "<p class=\"note\">boards of the " + unit + " over its hours in which a board started</p>";
    }
    return s + SvgColumns(rates, "#3a6ea5");
}

std::string Reasons(const ReportNumbers& n) {
    std::string s = "<h2>Failures by pattern</h2><p class=\"note\">" + Num(n.failedTries) +
                    " failed tries, by the step that failed and its reason with the numbers in it as N, largest "
                    "first, with the share of all failed tries up to each row</p>";
    if (n.patterns.empty()) {
        return s + "<p>No try failed.</p>";
    }
    s += "<table><tr><th>tries</th><th></th><th>up to here</th><th>step</th><th>pattern</th><th>example</th></tr>";
    // Cumulative failed tries for the "up to here" column. With 100 failed tries and patterns of
    // 50 and 30, the first two rows show 50% and 80%.
    long running = 0;
    for (size_t i = 0; i < n.patterns.size() && i < PATTERN_ROWS; ++i) {
        const Pattern& p = n.patterns[i];
        running += p.tries;
        // Bars are scaled to the first pattern, taken as the largest because the list is read
        // largest first.
        s += "<tr>" + Cell(Num(p.tries), true) + "<td>" +
             SvgBar(static_cast<double>(p.tries), static_cast<double>(n.patterns[0].tries), "#c0392b") + "</td>" +
             Cell(Percent(running, n.failedTries), true) + Cell(p.step) + Cell(p.text) + Cell(p.example) + "</tr>";
    }
    return s + "</table>" + More(n.patterns.size(), PATTERN_ROWS, "patterns");
}

// Where and when the failures happened: by step, by slot, the largest
// patterns over time.
std::string FailureDetails(const ReportNumbers& n) {
    // Nothing at all when no try failed; Reasons has already said so.
    if (n.patterns.empty()) {
        return "";
    }
    std::string s = "<h2>Failures by step</h2><table><tr><th>step</th><th>failed tries</th><th>share</th></tr>";
    // Every step is listed, with no cap.
    for (const Count& c : n.failuresByStep) {
        s += "<tr>" + Cell(c.text) + Cell(Num(c.count), true) + Cell(Percent(c.count, n.failedTries), true) + "</tr>";
    }
    s += "</table><h2>Failures by slot</h2><table><tr><th>station and port</th><th>failed tries</th><th>share</th></tr>";
    for (size_t i = 0; i < n.failuresBySlot.size() && i < SLOT_ROWS; ++i) {
        const Count& c = n.failuresBySlot[i];
        s += "<tr>" + Cell(c.text) + Cell(Num(c.count), true) + Cell(Percent(c.count, n.failedTries), true) + "</tr>";
    }
    s += "</table>" + More(n.failuresBySlot.size(), SLOT_ROWS, "slots");
    // A single bucket would give one-column charts, so the trends are left out.
    if (n.buckets.size() > 1) {
        s += "<h2>The largest patterns over time (" + HtmlText(n.clock.zone.Name()) + ")</h2>";
        for (size_t i = 0; i < n.patterns.size() && i < TREND_PATTERNS; ++i) {
            const Pattern& p = n.patterns[i];
            std::vector<Column> columns;
            for (size_t b = 0; b < n.buckets.size(); ++b) {
                std::string when = BucketLabel(n, b);
                // Each pattern's overTime is indexed by bucket, so it must hold one entry per
                // bucket.
                columns.push_back(Column{static_cast<double>(p.overTime[b]), when,
                                         when + ": " + Num(p.overTime[b]) + " failed tries"});
            }
            s += "<p class=\"note\">" + HtmlText(p.step + ": " + p.text) + " (" + Num(p.tries) + " tries)</p>" +
                 SvgColumns(columns, "#c0392b");
        }
    }
    return s;
}

std::string Shifts(const ReportNumbers& n) {
    // Without shifts defined on the clock the section is omitted.
    if (n.clock.shifts.empty()) {
        return "";
    }
    std::string s = "<h2>Yield by shift (" + HtmlText(n.clock.zone.Name()) +
                    ")</h2><p class=\"note\">a board counts in the shift its first try began in</p>"
                    "<table><tr><th>shift</th><th>boards</th><th>first-pass yield</th><th>final yield</th>"
                    "<th>failed</th></tr>";
    // Totals per shift over all days. Final yield is passed over passed plus failed, so boards
    // with no verdict drop out.
    for (const ShiftRow& r : n.shiftTotals) {
        const Tally& t = r.tally;
        s += "<tr>" + Cell(ShiftName(n.clock.shifts, r.shift)) + Cell(Num(t.boards), true) +
             Cell(Percent(t.firstPassed, t.firstPassCounted), true) + Cell(Percent(t.passed, t.passed + t.failed), true) +
             Cell(Num(t.failed), true) + "</tr>";
    }
    s += "</table><p></p><table><tr><th>day</th><th>shift</th><th>boards</th><th>first-pass yield</th>"
         "<th>final yield</th><th>failed</th></tr>";
    // The latest shifts first: the ones a person asks about.
    size_t shown = 0;
    // Walks shiftRows backwards, so the newest rows come first while the list is in time order;
    // shown stops at the cap.
    for (auto r = n.shiftRows.rbegin(); r != n.shiftRows.rend() && shown < SHIFT_ROWS; ++r, ++shown) {
        const Tally& t = r->tally;
        s += "<tr>" + Cell(ReportZone::DayText(r->day)) + Cell(ShiftName(n.clock.shifts, r->shift)) +
             Cell(Num(t.boards), true) + Cell(Percent(t.firstPassed, t.firstPassCounted), true) +
             Cell(Percent(t.passed, t.passed + t.failed), true) + Cell(Num(t.failed), true) + "</tr>";
    }
    return s + "</table>" + More(n.shiftRows.size(), SHIFT_ROWS, "shifts");
}

std::string UnitHistory(const ReportNumbers& n, const std::string& unit) {
    // No unit asked for, no section.
    if (unit.empty()) {
        return "";
    }
    std::vector<const ReportTry*> tries = UnitTries(n, unit);
    std::string s = "<h2>Unit " + HtmlText(unit) + "</h2><p class=\"note\">" + Num(static_cast<long>(tries.size())) +
                    " tries of the board with this serial</p>";
    // A unit with no tries still gets its heading and a count of 0, so a serial that matched
    // nothing is visible.
    if (tries.empty()) {
        return s;
    }
    s += "<table><tr><th>time</th><th>station</th><th>port</th><th>adapter</th><th>round</th><th>try</th>"
         "<th>result</th><th>step: reason</th><th>record</th></tr>";
    for (const ReportTry* t : tries) {
        s += "<tr>" + Cell(n.clock.zone.Text(t->start)) + Cell(t->station) + Cell(t->port) + Cell(t->adapterSerial) +
             Cell(Num(t->round), true) + Cell(Num(t->tryNumber), true) + Cell(ResultText(ResultOf(*t))) +
             Cell(FailureText(*t)) + Cell(SourceText(*t)) + "</tr>";
    }
    return s + "</table>";
}

// Rows are stations and columns are ports, in the order of n.stations and n.ports.
std::string Grid(const ReportNumbers& n) {
    std::string s =
        "<h2>By station and slot</h2><p class=\"note\">each cell: first-pass yield, boards, failed boards; green "
        "95% and above, amber 85% and above, red below</p><table class=\"grid\"><tr><th>station \\ port</th>";
    // Long port names (device paths) would push the grid past the page:
    // their columns are labelled P1, P2, ... with the names in a legend.
    std::vector<std::string> labels;
    std::string legend;
    for (size_t p = 0; p < n.ports.size(); ++p) {
        const std::string& port = n.ports[p];
        // Names of at most eight bytes fit a grid column and are used as they are.
        if (port.size() <= 8) {
            labels.push_back(HtmlText(port));
            continue;
        }
        // The number is the port's position, not a count of long names. Short ports in between
        // leave gaps, so P1 and P3 can appear without P2.
        std::string label = "P" + Num(static_cast<long>(p + 1));
        // The title attribute shows the full name on hover; the legend below repeats it for print.
        labels.push_back("<span title=\"" + HtmlText(port) + "\">" + label + "</span>");
        legend += "<tr><th>" + label + "</th>" + Cell(port) + "</tr>";
    }
    for (const std::string& label : labels) {
        s += "<th>" + label + "</th>";
    }
    s += "</tr>";
    for (size_t st = 0; st < n.stations.size(); ++st) {
        s += "<tr><th>" + HtmlText(n.stations[st]) + "</th>";
        for (size_t p = 0; p < n.ports.size(); ++p) {
            // grid is indexed by station then port position, so it must be stations.size() by
            // ports.size().
            const SlotCell& c = n.grid[st][p];
            // A slot with no boards is a grey empty cell.
            if (c.boards == 0) {
                s += "<td class=\"none\"></td>";
                continue;
            }
            // -1 marks a slot with boards but no first try that reached a verdict; it is graded
            // "none", not red.
            double yield = c.firstPassCounted > 0 ? static_cast<double>(c.firstPassed) / c.firstPassCounted : -1;
            // Graded on the exact ratio: 0.90 is fair, 0.95 and above good, below 0.85 poor.
            const char* grade = yield < 0 ? "none" : yield >= 0.95 ? "good" : yield >= 0.85 ? "fair" : "poor";
            s += std::string("<td class=\"") + grade + "\"><b>" + Percent(c.firstPassed, c.firstPassCounted) +
                 "</b><br>" + Num(c.boards) + " boards<br>" + Num(c.failed) + " failed</td>";
        }
        s += "</tr>";
    }
    s += "</table>";
    if (!legend.empty()) {
        s += "<p class=\"note\">ports by their labels above</p><table>" + legend + "</table>";
    }
    return s;
}

std::string YieldsBy(const ReportNumbers& n) {
    // One table per entry of yieldsBy, each capped at SLOT_ROWS.
    std::string s = "<h2>Yield by station, adapter and what the records name</h2><p class=\"note\">each board "
                    "under its last try's value; most boards first</p>";
    for (const YieldBy& by : n.yieldsBy) {
        s += "<p><b>by " + HtmlText(by.what) + "</b></p><table><tr><th>" + HtmlText(by.what) +
             "</th><th>boards</th><th>first-pass yield</th><th>final yield</th><th>failed</th></tr>";
        for (size_t i = 0; i < by.rows.size() && i < SLOT_ROWS; ++i) {
            const Tally& t = by.rows[i].second;
            // An empty value is shown as "(none)" so the row is not blank.
            s += "<tr>" + Cell(by.rows[i].first.empty() ? "(none)" : by.rows[i].first) + Cell(Num(t.boards), true) +
                 Cell(Percent(t.firstPassed, t.firstPassCounted), true) +
                 Cell(Percent(t.passed, t.passed + t.failed), true) + Cell(Num(t.failed), true) + "</tr>";
        }
        s += "</table>" + More(by.rows.size(), SLOT_ROWS, by.what + " values");
    }
    return s;
}

std::string Images(const ReportNumbers& n) {
    std::string s = "<h2>Images loaded</h2><p class=\"note\">the part 1 and part 2 images (SHA-256, first 12 "
                    "digits) each station's boards got, a new row whenever either changed</p><table><tr>"
                    "<th>station</th><th>from</th><th>to</th><th>boards</th><th>part 1</th><th>part 2</th></tr>";
    for (size_t i = 0; i < n.images.size() && i < TABLE_ROWS; ++i) {
        const ImageRun& r = n.images[i];
        // Hashes are cut to their first 12 characters; a shorter string is shown whole.
        s += "<tr>" + Cell(r.station) + Cell(n.clock.zone.Text(r.from)) + Cell(n.clock.zone.Text(r.to)) +
             Cell(Num(r.boards), true) + Cell(r.part1.substr(0, 12)) + Cell(r.part2.substr(0, 12)) + "</tr>";
    }
    return s + "</table>" + More(n.images.size(), TABLE_ROWS, "changes of image");
}

std::string Times(const ReportNumbers& n) {
    std::string s = "<h2>Time per board</h2>";
    // With no board reaching a verdict there are no statistics or histogram to show.
    if (n.timed == 0) {
        return s + "<p>No board ran to a verdict.</p>";
    }
    s += "<p class=\"note\">all tries of a board together, over the " + Num(n.timed) +
         " boards that ran to a verdict: median " + Fixed(n.median) + " s, quartiles " + Fixed(n.lowerQuartile) +
         " to " + Fixed(n.upperQuartile) + " s, range " + Fixed(n.minimum) + " to " + Fixed(n.maximum) + " s, mean " +
         Fixed(n.mean) + " s</p>";
    std::vector<Column> bins = HistogramColumns(n.histogram, n.minimum, n.binSeconds, n.maximum, "boards");
    // Boards beyond histogramTop are gathered in one extra column after the bins, and the note
    // below says what it holds.
    if (n.slower > 0) {
        bins.push_back(Column{static_cast<double>(n.slower), "slower",
                              "over " + Fixed(n.histogramTop) + " s: " + Num(n.slower) + " boards"});
    }
    s += SvgColumns(bins, "#7d5ba6");
    if (n.slower > 0) {
        s += "<p class=\"note\">the last column: " + Num(n.slower) + " boards over " + Fixed(n.histogramTop) + " s</p>";
    }
    s += "<p><b>" + Num(static_cast<long>(n.outliers.size())) +
         " outliers</b> <span class=\"note\">(more than three interquartile ranges beyond the quartiles and more "
         "than a quarter from the median)</span></p>";
    if (!n.outliers.empty()) {
        s += "<table><tr><th>seconds</th><th>first try</th><th>station</th><th>port</th><th>tries</th><th>result</th>"
             "<th>record</th></tr>";
        for (size_t i = 0; i < n.outliers.size() && i < OUTLIER_ROWS; ++i) {
            // outliers holds indices into n.boards, not boards.
            const Board& b = n.boards[n.outliers[i]];
            s += "<tr>" + Cell(Fixed(b.Seconds()), true) + Cell(n.clock.zone.Text(b.First().start)) + Cell(b.First().station) +
                 Cell(b.First().port) + Cell(Num(static_cast<long>(b.tries.size())), true) +
                 Cell(ResultText(ResultOf(b.Last()))) + Cell(SourceText(b.First())) + "</tr>";
        }
        s += "</table>" + More(n.outliers.size(), OUTLIER_ROWS, "outliers");
    }
    return s;
}

// Each step's own time, passes apart from failures: a failure that ends a
// step early would otherwise hide among the passes, or pull them down.
std::string StepTimesSection(const ReportNumbers& n) {
    std::string s = "<h2>Time per step</h2>";
    // Records without per-step times leave stepTimes empty; the section then says so rather than
    // vanishing.
    if (n.stepTimes.empty()) {
        return s + "<p>No record gives its steps' own times.</p>";
    }
    s += "<p class=\"note\">each step's own time, over the tries where it ran to a verdict</p>"
         "<table><tr><th>step</th><th>outcome</th><th>tries</th><th>median s</th><th>quartiles s</th>"
         "<th>range s</th></tr>";
    for (const StepTimes& t : n.stepTimes) {
        s += "<tr>" + Cell(t.step) + Cell(t.passed ? "passed" : "failed") + Cell(Num(t.tries), true) +
             Cell(Fixed(t.median), true) + Cell(Fixed(t.lowerQuartile) + " to " + Fixed(t.upperQuartile), true) +
             Cell(Fixed(t.minimum) + " to " + Fixed(t.maximum), true) + "</tr>";
    }
    s += "</table>";
    // One histogram per step and outcome, after the table: purple for passes as in Times, red for
    // failures as in Reasons.
    for (const StepTimes& t : n.stepTimes) {
        s += "<h3>" + HtmlText(t.step) + (t.passed ? ", passed" : ", failed") + "</h3>" +
             SvgColumns(HistogramColumns(t.histogram, t.minimum, t.binSeconds, t.maximum, "tries"),
                        t.passed ? "#7d5ba6" : "#c0392b");
    }
    return s;
}

std::string RetriesAndRepeats(const ReportNumbers& n) {
    std::string s = "<h2>Retries and repeats</h2><table>";
    // Plain counters from ReportNumbers; each row is one figure.
    s += "<tr><th>boards tried again</th>" + Cell(Num(n.retriedBoards), true) + "</tr>";
    s += "<tr><th>tries after a board's first</th>" + Cell(Num(n.retryTries), true) + "</tr>";
    s += "<tr><th>boards that passed on a later try</th>" + Cell(Num(n.passedOnRetry), true) + "</tr>";
    s += "<tr><th>boards whose adapter had passed before (repeat)</th>" + Cell(Num(n.repeatedBoards), true) + "</tr>";
    s += "<tr><th>adapter serials that passed more than once here</th>" +
         Cell(Num(static_cast<long>(n.serialsPassedAgain.size())), true) + "</tr></table>";
    // The serial table appears only when some adapter serial passed more than once; it is capped
    // at SERIAL_ROWS.
    if (!n.serialsPassedAgain.empty()) {
        s += "<p></p><table><tr><th>adapter serial</th><th>passes</th></tr>";
        for (size_t i = 0; i < n.serialsPassedAgain.size() && i < SERIAL_ROWS; ++i) {
            s += "<tr>" + Cell(n.serialsPassedAgain[i].text) + Cell(Num(n.serialsPassedAgain[i].count), true) + "</tr>";
        }
        s += "</table>" + More(n.serialsPassedAgain.size(), SERIAL_ROWS, "serials");
    }
    return s;
}

std::string FailedBoards(const ReportNumbers& n) {
    std::string s = "<h2>Failed boards</h2><p class=\"note\">" + Num(static_cast<long>(n.failedBoards.size())) +
                    " boards whose last try failed</p>";
    if (n.failedBoards.empty()) {
        return s;
    }
    s += "<table><tr><th>first try</th><th>station</th><th>port</th><th>unit</th><th>adapter</th><th>round</th>"
         "<th>tries</th><th>step: reason</th><th>record</th></tr>";
    for (size_t i = 0; i < n.failedBoards.size() && i < TABLE_ROWS; ++i) {
        // failedBoards holds indices into n.boards. Round comes from the first try, while the
        // adapter, reason and record come from the last.
        const Board& b = n.boards[n.failedBoards[i]];
        s += "<tr>" + Cell(n.clock.zone.Text(b.First().start)) + Cell(b.First().station) + Cell(b.First().port) +
             Cell(BoardUnit(b)) + Cell(b.Last().adapterSerial) +
             Cell(Num(b.First().round), true) + Cell(Num(static_cast<long>(b.tries.size())), true) +
             Cell(FailureText(b.Last())) + Cell(SourceText(b.Last())) + "</tr>";
    }
    return s + "</table>" + More(n.failedBoards.size(), TABLE_ROWS, "failed boards");
}

std::string Counting() {
    // Fixed text, ending both the empty and the full report, so the definitions are always shown.
    return "<h2>What is counted</h2><p class=\"note\">A board is one port's job in one round of one station: its "
           "first try and the tries after it. Its result is that of its last try. First-pass yield: boards whose "
           "first try passed, over boards whose first try ran to a verdict (passed or failed); tries that found no "
           "port or were interrupted are left out. Final yield: boards whose last try passed, over boards whose "
           "last try ran to a verdict. Boards per hour: boards over the hours of the report's clock in which at least one board "
           "started. Filters choose boards by the time of their first try. A record read twice counts once.</p>";
}
}  // namespace

std::string ReportHtml(const ReportNumbers& n, const ReportSource& source) {
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Glyph station report"
        "</title><style>";
    s += STYLE;
    s += "</style></head><body><h1>Glyph station report</h1><p class=\"note\">";
    // The date range needs boards; first and last are their extremes.
    if (!n.boards.empty()) {
        s += "boards from " + n.clock.zone.Text(n.first) + " to " + n.clock.zone.Text(n.last) + " (" +
             HtmlText(n.clock.zone.Name()) + "); ";
    }
    // "1 file" for one file and "N files" otherwise, zero included.
    std::string files = source.files.size() == 1 ? "1 file" : Num(static_cast<long>(source.files.size())) + " files";
    // Three wordings: files only, the database only when no file was given, or both.
    s += Num(n.records) + " records from " +
         (!source.database ? files
          : source.files.empty() ? std::string("the records' database")
                                 : files + " and the records' database");
    if (source.linesSkipped > 0) {
        s += "; " + Num(source.linesSkipped) + " malformed lines skipped";
    }
    if (n.duplicates > 0) {
        s += "; " + Num(n.duplicates) + " duplicate records counted once";
    }
    // Filters are passed as text and escaped here.
    if (!source.filters.empty()) {
        s += "; " + HtmlText(source.filters);
    }
    s += "</p>";
    // With no boards only the header line and the definitions are written; the sections below
    // assume at least one board.
    if (n.boards.empty()) {
        return s + "<p>No boards in the records chosen.</p>" + Counting() + "</body></html>\n";
    }
    // "-" when no hour had a board, instead of dividing by zero.
    std::string perHour =
        n.activeHours > 0 ? Fixed(static_cast<double>(n.boards.size()) / static_cast<double>(n.activeHours)) : "-";
    s += "<div class=\"tiles\">" + Tile(Num(static_cast<long>(n.boards.size())), "boards") +
         Tile(Percent(n.firstPassed, n.firstPassCounted),
              "first-pass yield (" + Num(n.firstPassed) + " of " + Num(n.firstPassCounted) + ")") +
         Tile(Percent(n.passed, n.passed + n.failed),
              "final yield (" + Num(n.passed) + " of " + Num(n.passed + n.failed) + ")") +
         Tile(perHour, "boards per hour") + Tile(Num(n.failed), "failed") + Tile(Num(n.noPort), "no port") +
         Tile(Num(n.interrupted), "interrupted") + "</div>";
    // Sections in page order. Each handles its own empty case: UnitHistory, Shifts and
    // FailureDetails may add nothing.
    s += UnitHistory(n, source.unit) + OverTime(n) + Shifts(n) + Reasons(n) + Grid(n) + Times(n) + StepTimesSection(n) +
         FailureDetails(n) + YieldsBy(n) + Images(n) + RetriesAndRepeats(n) + FailedBoards(n) + Counting();
    // Files in the order given, with the database named last.
    s += "<p class=\"note\">read from: ";
    for (size_t i = 0; i < source.files.size(); ++i) {
        s += (i > 0 ? ", " : "") + HtmlText(source.files[i]);
    }
    if (source.database) {
        s += std::string(source.files.empty() ? "" : ", ") + "the records' database";
    }
    return s + "</p></body></html>\n";
}
