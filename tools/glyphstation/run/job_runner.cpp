// The steps and tries of one slot's job, as the loops of a round or of the
// fixture mode serve it: start a tool, read its lines, judge it when it ends,
// go on with the next step, try again, and append the try's record.
#include "job_runner.h"

#include <ctime>

#include "display_text.h"
#include "image_identity.h"
#include "latency_advice.h"
#include "port_identity.h"
#include "repeat_key.h"
#include "console.h"
#include "host.h"
#include "station_signals.h"
#include "terminal_text.h"

namespace {
std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    const std::tm* got = std::gmtime(&now);
    if (got != nullptr) {
        utc = *got;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

void JobRunner::Begin(Slot* slot, int round, StartedBy startedBy, int tryNumber) {
    slot->round = round;
    slot->startedBy = startedBy;
    slot->done = false;
    slot->interrupted = false;
    BeginTry(slot, tryNumber);
}

void JobRunner::Interrupt(Slot* slot) {
    if (slot->child != nullptr && !slot->interrupted) {
        slot->interrupted = true;
        StopChild(slot->child);
    }
}

void JobRunner::BeginTry(Slot* slot, int tryNumber) {
    slot->record = TryRecord();
    slot->record.time = UtcNow();
    slot->record.station = setup_.station;
    slot->record.lot = setup_.lot;
    slot->record.operatorName = setup_.operatorName;
    slot->record.software = setup_.software;
    slot->record.unit = slot->unit;
    slot->record.round = slot->round;
    slot->record.startedBy = StartedByText(slot->startedBy);
    slot->identified = false;
    slot->record.port = PortArgument(slot->port);
    slot->record.device = slot->device;
    slot->record.slot = slot->port.label;
    slot->record.tryNumber = tryNumber;
    slot->record.part1Sha256 = GetImageIdentity().part1Sha256;
    slot->record.part2Sha256 = GetImageIdentity().part2Sha256;
    slot->tryStart = std::chrono::steady_clock::now();
    slot->stepIndex = 0;
    StartStep(slot);
}

void JobRunner::StartStep(Slot* slot) {
    const std::string& tool = options_.steps[slot->stepIndex];
    slot->reading = StepReading();
    slot->silenced = false;
    slot->stepStart = slot->lastOutput = std::chrono::steady_clock::now();
    ChildLaunch launch;
    launch.program = ToolPath(setup_.toolsDir, tool);
    launch.arguments.push_back(PortArgument(slot->port));
    // The tools' texts come as Shift_JIS whatever our locale, so they are
    // read the same everywhere; port messages go to standard error rather
    // than into a box nobody may be there to close, after it the result line.
    // Tools for many boards at once wait in the serial driver for the
    // boards' answers instead of each keeping a processor busy (only the
    // Windows tools poll; the others always wait and ignore it).
    launch.environment = {"LC_ALL=C", "GLYPH_MESSAGES=stderr", "GLYPH_RESULT=stderr", "GLYPH_RECEIVE=wait"};
    std::string error;
    setup_.events->StepStarted(*slot);
    if (InterruptRequested()) {
        EndStep(slot, StepOutcome::INTERRUPTED, "interrupted before it started");
        return;
    }
    slot->child = StartChild(launch, &error);
    if (slot->child == nullptr) {
        EndStep(slot, StepOutcome::FAILED, error);
    }
}

// Which adapter the try runs on, read once its first tool has said
// something, so holds the port and has set it up (on Linux its latency
// timer too, which the record then shows as the board met it): the
// system's device lists are slow to read (SetupAPI above all), and the
// boards of a round should not wait for each other's. At the latest when
// the try's record is made.
void JobRunner::IdentifyAdapter(Slot* slot, bool toolHoldsPort) {
    if (slot->identified) {
        return;
    }
    slot->identified = true;
    const PortIdentity adapter = IdentifyPort(slot->device);
    SetAdapter(&slot->record, adapter);
    std::string board = RepeatKey(slot->record);
    if (!board.empty() && setup_.passesBySerial != nullptr) {
        auto passes = setup_.passesBySerial->find(board);
        slot->record.repeat = passes == setup_.passesBySerial->end() ? 0 : passes->second;
    }
    // Only a timer read while a tool ran is the one the board met.
    if (toolHoldsPort && LatencyTimerSlow(adapter) && setup_.adaptersAdvised != nullptr &&
        setup_.adaptersAdvised->insert(adapter.serial.empty() ? slot->device + " " + adapter.location : adapter.serial)
            .second) {
        setup_.events->AdapterNote(*slot, LatencyTimerAdvice(slot->label, adapter));
    }
}

void JobRunner::Serve(Slot* slot) {
    if (slot->child == nullptr) {
        return;
    }
    std::string out;
    std::string err;
    TakeChildOutput(slot->child, &out, &err);
    int status = 0;
    const bool ended = ChildEnded(slot->child, &status);
    if (!out.empty()) {
        // A tool already gone has put its port back as it found it.
        IdentifyAdapter(slot, !ended);
    }
    if (!out.empty() || !err.empty()) {
        slot->lastOutput = std::chrono::steady_clock::now();
        ReadToolOutput(&slot->reading, out);
        slot->reading.errorText += err;
    }
    if (ended) {
        ReleaseChild(slot->child);
        slot->child = nullptr;
        StepEnding ending;
        ending.exitStatus = status;
        ending.silenced = slot->silenced;
        ending.interrupted = slot->interrupted;
        ending.silenceSeconds = options_.silenceSeconds;
        StepVerdict verdict = JudgeStep(slot->reading, ending, options_.missingFileTexts);
        // A deciding run that found the board's part 2 different or missing
        // has not failed: it asks for the write.
        if (options_.roles[slot->stepIndex] == StepRole::PROBE && verdict.outcome == StepOutcome::FAILED &&
            verdict.boardDiffers) {
            verdict.outcome = StepOutcome::DIFFERS;
        }
        EndStep(slot, verdict.outcome, verdict.reason);
        return;
    }
    if (options_.silenceSeconds > 0 && !slot->silenced && !slot->interrupted &&
        Since(slot->lastOutput) >= options_.silenceSeconds) {
        slot->silenced = true;
        StopChild(slot->child);
    }
}

// `reason` is Shift_JIS from a tool, or the station's own ASCII text.
void JobRunner::EndStep(Slot* slot, StepOutcome outcome, const std::string& reason) {
    StepResult step;
    step.tool = options_.steps[slot->stepIndex];
    step.outcome = OutcomeText(outcome);
    step.blocks = slot->reading.blocks;
    step.reasonSjis = reason;
    step.seconds = Since(slot->stepStart);
    // Control characters a tool wrote (a NUL, an escape sequence) kept
    // visible, as every reader will take the record.
    step.reason = EscapeControls(ShiftJisToUtf8(reason));
    slot->record.steps.push_back(step);
    setup_.events->StepEnded(*slot, step);
    bool goOn = outcome == StepOutcome::PASSED || outcome == StepOutcome::DIFFERS;
    size_t next = slot->stepIndex + 1;
    if (outcome == StepOutcome::PASSED && options_.roles[slot->stepIndex] == StepRole::PROBE) {
        // The board holds part 2 already: no write, nothing to verify again.
        for (; next < options_.steps.size() && options_.roles[next] == StepRole::IF_NEEDED; ++next) {
            Skip(slot, next, NOT_NEEDED_REASON);
        }
    }
    if (goOn && next < options_.steps.size()) {
        slot->stepIndex = next;
        StartStep(slot);
        return;
    }
    for (size_t i = next; i < options_.steps.size(); ++i) {
        Skip(slot, i, "");
    }
    EndTry(slot);
}

void JobRunner::Skip(Slot* slot, size_t stepIndex, const std::string& reason) {
    StepResult skipped;
    skipped.tool = options_.steps[stepIndex];
    skipped.outcome = OutcomeText(StepOutcome::SKIPPED);
    skipped.reason = skipped.reasonSjis = reason;
    slot->record.steps.push_back(skipped);
    if (!reason.empty()) {
        setup_.events->StepEnded(*slot, skipped);
    }
}

void JobRunner::EndTry(Slot* slot) {
    IdentifyAdapter(slot, false);
    TryRecord& record = slot->record;
    record.seconds = Since(slot->tryStart);
    // Steps skipped after a failure come with that failure; a write found
    // not needed, or a part that differed before the write, is no failure.
    record.passed = FailedStep(*slot) == nullptr;
    MarkRemoval(slot);
    bool again = TriesAgain(*slot);
    CountPass(record);
    WriteRecord(*slot);
    setup_.events->TryEnded(*slot, again);
    if (again) {
        BeginTry(slot, record.tryNumber + 1);
    } else {
        slot->done = true;
    }
}

void JobRunner::MarkRemoval(Slot* slot) {
    // A board pulled mid-job fails its step; the device gone (or another in
    // its place) says it was taken out rather than judged. An interrupted
    // board stays interrupted.
    const StepResult* failed = FailedStep(*slot);
    if (!slot->record.passed && setup_.seesRemoval && failed != nullptr && !StepIs(*failed, StepOutcome::INTERRUPTED) &&
        !LookAtDevice(slot->device).SameDevice(slot->fixture.device)) {
        for (StepResult& step : slot->record.steps) {
            if (&step == failed) {
                step.outcome = OutcomeText(StepOutcome::REMOVED);
            }
        }
    }
}

bool JobRunner::TriesAgain(const Slot& slot) const {
    // A port that did not open will not open by trying again at once,
    // and an interrupted or removed board is not tried again.
    const StepResult* failed = FailedStep(slot);
    return !slot.record.passed && slot.record.tryNumber <= options_.retries && failed != nullptr &&
           !StepIs(*failed, StepOutcome::NO_PORT) && !StepIs(*failed, StepOutcome::INTERRUPTED) &&
           !StepIs(*failed, StepOutcome::REMOVED) && !InterruptRequested();
}

void JobRunner::CountPass(const TryRecord& record) {
    std::string board = RepeatKey(record);
    if (record.passed && !board.empty() && setup_.passesBySerial != nullptr) {
        ++(*setup_.passesBySerial)[board];
    }
}

void JobRunner::WriteRecord(const Slot& slot) {
    if (setup_.log == nullptr || !setup_.log->IsOpen()) {
        return;
    }
    std::string error;
    bool written = setup_.held != nullptr ? setup_.held->Add(setup_.log, slot.record, &error)
                                          : setup_.log->Append(slot.record, &error);
    if (!written) {
        setup_.events->RecordLost(slot, error);
        // A held record is written later; only one without a holder is lost.
        *setup_.recordsLost += setup_.held == nullptr ? 1 : 0;
        return;
    }
    if (!setup_.log->Notice().empty()) {
        setup_.events->RecordNotice(setup_.log->Notice());
    }
}

std::vector<ChildProcess*> RunningChildren(const std::vector<Slot>& slots) {
    std::vector<ChildProcess*> running;
    for (const Slot& slot : slots) {
        if (slot.child != nullptr) {
            running.push_back(slot.child);
        }
    }
    return running;
}
