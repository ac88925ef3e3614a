// What the report counts, and the one place that decides what counts.
//
// A board is one port's job in one round of one station: its first try and
// the tries that followed it (try 2, 3, ... of the same station, port and
// round, after it in time). A station started again numbers its rounds
// from 1 again, so the time of the first try tells those boards apart.
//
// A try's result is the station's own: `passed`; `interrupted` when a step
// was interrupted; `no port` when its failing step found no port; `failed`
// otherwise. A board's result is the result of its last try.
//
// First-pass yield: boards whose first try passed, over boards whose first
// try ran to a verdict (passed or failed); a first try that found no port
// or was interrupted tested nothing and is left out of both. Final yield:
// boards whose last try passed, over boards whose last try ran to a verdict.
// A try numbered above 1 whose earlier try is not in the records starts a
// board of its own, which did not pass at its first try.
//
// The filters choose boards by the time of their first try (since <= time <
// until) and by station. A record read twice (the same station, port, round,
// try and time) counts once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report_record.h"
#include "report_try.h"
#include "report_zone.h"

const char* ResultText(TryResult result);
// "glyphcheck1: VERIFY : NG at block 51", or the outcome where the step gave
// no reason.
std::string FailureText(const ReportTry& t);

struct ReportFilter {
    bool hasSince = false;
    int64_t since = 0;
    bool hasUntil = false;
    int64_t until = 0;
    std::vector<std::string> stations;  // empty: every station
};

// A board's tries, in try order: a run of the counted tries' order.
struct BoardTries {
    const ReportTry* const* first = nullptr;
    size_t count = 0;
    const ReportTry* const* begin() const { return first; }
    const ReportTry* const* end() const { return first + count; }
    size_t size() const { return count; }
};

struct Board {
    BoardTries tries;
    const ReportTry& First() const { return *tries.first[0]; }
    const ReportTry& Last() const { return *tries.first[tries.count - 1]; }
    bool FirstPassCounted() const;  // its first try ran to a verdict
    bool FirstPassed() const;
    double Seconds() const;  // all its tries together
};

// The board's own serial: the last its tries name; empty when none does.
std::string BoardUnit(const Board& board);

// Boards counted by their first try and by their last.
struct Tally {
    long boards = 0;
    long firstPassCounted = 0;
    long firstPassed = 0;
    long passed = 0;  // by the last try
    long failed = 0;
    void Add(const Board& board);
};

// How the report reads its clock: the zone of its times, hours, days and
// shifts, and the shifts' starts (seconds after local midnight, ascending).
struct ReportClock {
    ReportZone zone;
    std::vector<int32_t> shifts;
};

struct TimeBucket {
    int64_t start = 0;       // the instant it begins
    int64_t localStart = 0;  // the same on the zone's clock, as seconds since 1970-01-01 there
    long boards = 0;
    long activeHours = 0;  // hours of the bucket in which a board started
    long firstPassCounted = 0;
    long firstPassed = 0;
};

struct Count {
    std::string text;
    long count = 0;
};

using SlotCell = Tally;

// One local hour with boards (by_hour.csv): an instant, so that the hour
// repeated when clocks go back is two rows.
struct HourRow {
    int64_t start = 0;
    Tally tally;
};

// One shift as worked: the local day it began on and which of the shifts.
struct ShiftRow {
    int64_t day = 0;  // local days since 1970-01-01; -1 in the totals by shift
    size_t shift = 0;
    Tally tally;
};

// Failures whose texts differ only in their numbers, as one pattern.
struct Pattern {
    std::string step;
    std::string text;     // the reason with each number as "N"
    std::string example;  // the first failure seen of it
    long tries = 0;
    std::vector<long> overTime;  // failed tries per bucket of the charts over time
};

// Boards by one thing their records name (an adapter serial, a lot, ...).
struct YieldBy {
    std::string what;  // "station", "adapter", "unit", "lot", "operator", "software"
    std::vector<std::pair<std::string, Tally>> rows;  // most boards first
};

// A run of boards of one station that got the same two images: a new run
// whenever either changes.
struct ImageRun {
    std::string station;
    std::string part1, part2;  // SHA-256, hex; empty where the records do not say
    int64_t from = 0, to = 0;  // the first and last board's first try
    long boards = 0;
};

// The tries a count was made from, kept with the numbers that point at them.
struct CountedTries {
    TryStore store;
    std::vector<const ReportTry*> order;  // by station, port, round, time and try; each once
};

// The spread of one step's own time, its passes or its failures.
struct StepTimes {
    std::string step;
    bool passed = true;
    long tries = 0;
    double minimum = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, maximum = 0;
    // Equal bins from the minimum to the maximum.
    std::vector<long> histogram;
    double binSeconds = 0;
};

struct ReportNumbers {
    std::shared_ptr<const CountedTries> tries;
    ReportClock clock;
    long recordsRead = 0;       // records in the files, before the filters
    long duplicates = 0;        // records read more than once, counted once
    long records = 0;           // tries of the boards in the report
    std::vector<Board> boards;  // in the report, by their first try's time
    long passed = 0;            // boards by the result of their last try
    long failed = 0;
    long noPort = 0;
    long interrupted = 0;
    long firstPassCounted = 0;
    long firstPassed = 0;
    int64_t first = 0;  // the first board's start, the last board's start
    int64_t last = 0;
    long activeHours = 0;  // hours of the clock in which at least one board started

    int64_t bucketSeconds = 3600;  // an hour, a day, a week or more days, for the charts over time
    std::vector<TimeBucket> buckets;

    long failedTries = 0;        // tries whose result is failed, by their failure text below
    std::vector<Count> reasons;  // largest first
    std::vector<Pattern> patterns;  // largest first
    std::vector<Count> failuresByStep;  // failed tries by the step that failed, largest first
    std::vector<Count> failuresBySlot;  // by "station port", largest first

    std::vector<HourRow> hours;      // each local hour with boards, in time order
    std::vector<ShiftRow> shiftRows;  // each shift with boards, in time order
    std::vector<ShiftRow> shiftTotals;  // by shift, over every day

    std::vector<std::string> stations;        // sorted
    std::vector<std::string> ports;           // numbers in their order, then names
    std::vector<std::vector<SlotCell>> grid;  // [station][port]

    // The time per board, over boards whose last try ran to a verdict.
    long timed = 0;
    double minimum = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, maximum = 0, mean = 0;
    // Equal bins from the minimum up to the fence of the slow outliers (or
    // the maximum, when below it); boards slower than that in `slower`.
    std::vector<long> histogram;
    double binSeconds = 0;
    double histogramTop = 0;
    long slower = 0;
    std::vector<size_t> outliers;  // far from the rest (see TimeOutlier), slowest first; indices into boards

    // Each step's own time over the report's tries where it ran to a
    // verdict: passes apart from failures, which often end early.
    std::vector<StepTimes> stepTimes;  // steps in the order first met, passes first

    long retriedBoards = 0;                 // boards with more than one try
    long retryTries = 0;                    // the tries after their first
    long passedOnRetry = 0;                 // did not pass at its first try, passed at its last
    long repeatedBoards = 0;                // a try's `repeat` says its adapter serial passed before
    std::vector<Count> serialsPassedAgain;  // adapter serials that passed more than once here

    std::vector<size_t> failedBoards;  // last try failed, in time order; indices into boards

    // By station and adapter always; by unit, lot, operator and software
    // where some record names one.
    std::vector<YieldBy> yieldsBy;
    std::vector<ImageRun> images;  // by station, then time
};

// A board's time is an outlier when it lies more than three interquartile
// ranges beyond the nearer quartile and more than a quarter away from the
// median: far from the rest, and by enough to matter.
bool TimeOutlier(double seconds, const ReportNumbers& numbers);

// Takes records one at a time, from files or the database alike, keeping of
// each only what the report counts; then counts them, once.
class ReportCounter {
  public:
    ReportCounter();
    // Named by the record's own `source`.
    void Add(const ReportRecord& record);
    // Named "SOURCE:LINE".
    void Add(const ReportRecord& record, const std::string& sourceName, int sourceLine);
    ReportNumbers Count(const ReportFilter& filter, const ReportClock& clock = ReportClock());

  private:
    std::shared_ptr<CountedTries> tries_;
};

// Counts the records (the numbers keep what they need of them).
ReportNumbers CountReport(const std::vector<ReportRecord>& records, const ReportFilter& filter,
                          const ReportClock& clock = ReportClock());

// A failure's text with each number (digits, with a decimal fraction) as
// "N": "no output for N s after N blocks".
std::string PatternOf(const std::string& text);
// "06:00,14:00,22:00" into seconds after midnight, ascending; false when
// it is not such a list.
bool ParseShifts(const std::string& text, std::vector<int32_t>* shifts);
// "22:00-06:00", the shift and where the next begins.
std::string ShiftName(const std::vector<int32_t>& shifts, size_t shift);

// Every try of the boards whose own serial is `unit`, in time order.
std::vector<const ReportTry*> UnitTries(const ReportNumbers& numbers, const std::string& unit);

// A percentage with one decimal ("95.2%"), two near the ends ("99.98%"), so
// that a failure never shows as 100.0%; "-" for nothing counted.
std::string Percent(long part, long whole);
