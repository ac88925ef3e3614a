// One try as the report keeps it while counting: its few numbers and, for
// every text, a reference to the one copy the store keeps of it, so that a
// million tries fit where a million full records did not.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "report_record.h"

enum class TryResult { PASSED, FAILED, NO_PORT, INTERRUPTED };

// The station's result of a record: `passed`; `interrupted` when a step was
// interrupted; `no port` when its failing step found no port; `failed`
// otherwise.
TryResult ResultOf(const ReportRecord& record);
// The step that ended a try that did not pass; null when none did.
const ReportStep* FailingStep(const ReportRecord& record);

struct ReportTry {
    // Texts a try shares with many others (a station, a port, a lot): the
    // store's one copy of each.
    const std::string& station;
    const std::string& port;
    const std::string& adapterSerial;
    const std::string& lot;
    const std::string& operatorName;
    const std::string& software;
    const std::string& unit;
    const std::string& part1Sha256;
    const std::string& part2Sha256;
    const std::string& sourceName;  // the file; the whole source when `sourceLine` is 0
    const ReportStep* failing;      // the step that ended it (tool, outcome, reason only); null when none
    int64_t start;
    double seconds;
    uint32_t stepTimesAt;     // its steps' own times in the store's StepTimes(), from here
    uint8_t stepTimesCount;   // how many
    int round;
    int tryNumber;
    int sourceLine;
    TryResult result;
    bool passed;
    bool repeated;  // its `repeat` says its adapter serial passed before
};

// Where a try was read: "FILE:LINE", or the source as given.
std::string SourceText(const ReportTry& t);
TryResult ResultOf(const ReportTry& t);
const ReportStep* FailingStep(const ReportTry& t);

// A step's own time, kept where the step ran to a verdict and its record
// gives its time: the tool as an index into the store's StepTools().
struct StepTime {
    float seconds;
    uint8_t tool;
    bool passed;
};

// The tries and the one copy of each of their texts. Tries never move once
// added, so boards point at them.
class TryStore {
  public:
    // `sourceName` and `sourceLine` as in ReportTry.
    const ReportTry& Add(const ReportRecord& record, const std::string& sourceName, int sourceLine);
    const std::string& Name(const std::string& text);
    size_t size() const { return tries_.size(); }
    const std::deque<ReportTry>& Tries() const { return tries_; }
    // Every try's step times, each try's together (see ReportTry), and the
    // tools they name, in the order first met.
    const std::vector<StepTime>& StepTimes() const { return stepTimes_; }
    const std::vector<std::string>& StepTools() const { return stepTools_; }

  private:
    struct StepHash {
        size_t operator()(const ReportStep& s) const;
    };
    struct StepEqual {
        bool operator()(const ReportStep& a, const ReportStep& b) const;
    };
    std::unordered_set<std::string> names_;
    std::unordered_set<ReportStep, StepHash, StepEqual> steps_;
    std::deque<ReportTry> tries_;
    std::vector<StepTime> stepTimes_;
    std::vector<std::string> stepTools_;  // few: one per tool of the job
};
