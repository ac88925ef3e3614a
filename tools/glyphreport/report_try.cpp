// The report's compact tries: a record's result and failing step worked out
// once, its texts kept once in the store.
#include "report_try.h"

#include <algorithm>
#include <functional>

namespace {
// An outcome counts as failing unless it is passed, skipped or differs, so interrupted and no-port
// steps count as failing, while a step that only differs never ends a try by itself.
bool IsFailingOutcome(const std::string& outcome) {
    return outcome != OutcomeText(StepOutcome::PASSED) && outcome != OutcomeText(StepOutcome::SKIPPED) &&
           outcome != OutcomeText(StepOutcome::DIFFERS);
}
}  // namespace

TryResult ResultOf(const ReportRecord& record) {
    if (record.passed) {
        return TryResult::PASSED;
    }
    // Every step is checked for an interruption before the failing step is looked up, so a try
    // whose first failing step came before a later interrupted step is still counted as
    // interrupted.
    for (const ReportStep& step : record.steps) {
        if (step.outcome == OutcomeText(StepOutcome::INTERRUPTED)) {
            return TryResult::INTERRUPTED;
        }
    }
    const ReportStep* failing = FailingStep(record);
    // Only the first failing step's outcome decides no port; a record that did not pass but has no
    // failing step counts as failed.
    return failing != nullptr && failing->outcome == OutcomeText(StepOutcome::NO_PORT) ? TryResult::NO_PORT
                                                                                       : TryResult::FAILED;
}

const ReportStep* FailingStep(const ReportRecord& record) {
    // A passed record never has a failing step, even when one of its steps carries a failing
    // outcome.
    if (record.passed) {
        return nullptr;
    }
    for (const ReportStep& step : record.steps) {
        if (IsFailingOutcome(step.outcome)) {
            return &step;
        }
    }
    return nullptr;
}

std::string SourceText(const ReportTry& t) {
    return t.sourceLine > 0 ? t.sourceName + ":" + std::to_string(t.sourceLine) : t.sourceName;
}

TryResult ResultOf(const ReportTry& t) {
    return t.result;
}

const ReportStep* FailingStep(const ReportTry& t) {
    return t.failing;
}

size_t TryStore::StepHash::operator()(const ReportStep& s) const {
    std::hash<std::string> h;
    // The hash mixes the same three fields that StepEqual compares, so steps that compare equal
    // always hash alike.
    return h(s.tool) ^ (h(s.outcome) * 31) ^ (h(s.reason) * 1009);
}

bool TryStore::StepEqual::operator()(const ReportStep& a, const ReportStep& b) const {
    return a.tool == b.tool && a.outcome == b.outcome && a.reason == b.reason;
}

const std::string& TryStore::Name(const std::string& text) {
    // A duplicate insert returns the copy already held. Rehashing an unordered_set never moves its
    // elements, so references handed out here stay valid as more names arrive.
    return *names_.insert(text).first;
}

const ReportTry& TryStore::Add(const ReportRecord& r, const std::string& sourceName, int sourceLine) {
    const ReportStep* failing = nullptr;
    if (const ReportStep* step = FailingStep(r)) {
        // Only tool, outcome and reason are copied, so all failing tries that agree on these three
        // share one kept step.
        ReportStep kept;
        kept.tool = step->tool;
        kept.outcome = step->outcome;
        kept.reason = step->reason;
        failing = &*steps_.insert(std::move(kept)).first;
    }
    // Each step that ran to a verdict, with its own time: an index for its
    // tool, as a job has few.
    uint32_t stepTimesAt = static_cast<uint32_t>(stepTimes_.size());
    uint8_t stepTimesCount = 0;
    for (const ReportStep& step : r.steps) {
        bool passed = step.outcome == OutcomeText(StepOutcome::PASSED);
        // A step is skipped when it has no time, when its outcome is neither passed nor failed, or
        // once this try already holds 255 times, which is all the uint8_t count can hold.
        if (!step.seconds || (!passed && step.outcome != OutcomeText(StepOutcome::FAILED)) || stepTimesCount == 255) {
            continue;
        }
        // A linear search, since the job's tools are few; the position found becomes the uint8_t
        // index stored in StepTime.
        size_t tool = std::find(stepTools_.begin(), stepTools_.end(), step.tool) - stepTools_.begin();
        if (tool == stepTools_.size()) {
            if (stepTools_.size() == 255) {
                continue;  // a job of more tools than that is none of ours
            }
            stepTools_.push_back(step.tool);
        }
        stepTimes_.push_back(StepTime{static_cast<float>(*step.seconds), static_cast<uint8_t>(tool), passed});
        ++stepTimesCount;
    }
    // Aggregate initialisation, so the values must follow ReportTry's field order exactly. Every
    // text goes through Name so the try refers to the store's single copy.
    tries_.push_back(ReportTry{Name(r.station), Name(r.port), Name(r.adapterSerial), Name(r.lot), Name(r.operatorName),
                               Name(r.software), Name(r.unit), Name(r.part1Sha256), Name(r.part2Sha256),
                               Name(sourceName), failing, r.start, r.seconds, stepTimesAt, stepTimesCount, r.round,
                               r.tryNumber, sourceLine, ResultOf(r), r.passed, r.repeat > 0});
    // A deque's push_back leaves references to existing elements valid, so this reference and
    // earlier ones stay usable as more tries are added.
    return tries_.back();
}
