// The steps and tries of one slot's job, as the loops of a round or of the
// fixture mode serve it: start a tool, read its lines, judge it when it ends,
// go on with the next step, try again, and append the try's record.
#include "job_runner.h"

#include <ctime>

#include "image_identity.h"
#include "port_identity.h"
#include "station_system.h"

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

double Since(SteadyTime start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void JobRunner::Begin(BoardState* board, int round, const std::string& startedBy) {
    board->round = round;
    board->startedBy = startedBy;
    board->done = false;
    board->interrupted = false;
    BeginTry(board, 1);
}

void JobRunner::Interrupt(BoardState* board) {
    if (board->child != nullptr && !board->interrupted) {
        board->interrupted = true;
        StopChild(board->child);
    }
}

void JobRunner::BeginTry(BoardState* board, int tryNumber) {
    board->record = BoardRecord();
    board->record.time = UtcNow();
    board->record.station = setup_.station;
    board->record.round = board->round;
    board->record.startedBy = board->startedBy;
    board->record.adapter = IdentifyPort(board->device);
    const std::string& serial = board->record.adapter.serial;
    if (!serial.empty() && setup_.passesBySerial != nullptr) {
        board->record.repeat = (*setup_.passesBySerial)[serial];
    }
    board->record.port = board->port.path.empty() ? std::to_string(board->port.number) : board->port.path;
    board->record.device = board->device;
    board->record.tryNumber = tryNumber;
    board->record.part1Sha256 = GetImageIdentity().part1Sha256;
    board->record.part2Sha256 = GetImageIdentity().part2Sha256;
    board->tryStart = std::chrono::steady_clock::now();
    board->stepIndex = 0;
    StartStep(board);
}

void JobRunner::StartStep(BoardState* board) {
    const std::string& tool = options_.steps[board->stepIndex];
    board->reading = StepReading();
    board->silenced = false;
    board->stepStart = board->lastOutput = std::chrono::steady_clock::now();
    ChildLaunch launch;
    launch.program = ToolPath(setup_.toolsDir, tool);
    launch.arguments.push_back(board->port.path.empty() ? std::to_string(board->port.number) : board->port.path);
    // The tools' texts come as Shift_JIS whatever our locale, so they are
    // read the same everywhere; port messages go to standard error rather
    // than into a box nobody may be there to close, after it the result line.
    launch.environment = {"LC_ALL=C", "GLYPH_MESSAGES=stderr", "GLYPH_RESULT=stderr"};
    std::string error;
    setup_.events->StepStarted(*board);
    if (InterruptRequested()) {
        EndStep(board, StepOutcome::INTERRUPTED, "interrupted before it started");
        return;
    }
    board->child = StartChild(launch, &error);
    if (board->child == nullptr) {
        EndStep(board, StepOutcome::FAILED, error);
    }
}

void JobRunner::Serve(BoardState* board) {
    if (board->child == nullptr) {
        return;
    }
    std::string out;
    std::string err;
    TakeChildOutput(board->child, &out, &err);
    if (!out.empty() || !err.empty()) {
        board->lastOutput = std::chrono::steady_clock::now();
        ReadToolOutput(&board->reading, out);
        board->reading.errorText += err;
    }
    int status = 0;
    if (ChildEnded(board->child, &status)) {
        ReleaseChild(board->child);
        board->child = nullptr;
        StepEnding ending;
        ending.exitStatus = status;
        ending.silenced = board->silenced;
        ending.interrupted = board->interrupted;
        ending.silenceSeconds = options_.silenceSeconds;
        StepVerdict verdict = JudgeStep(board->reading, ending);
        // A deciding run that found the board's part 2 different or missing
        // has not failed: it asks for the write.
        if (options_.roles[board->stepIndex] == StepRole::PROBE && verdict.outcome == StepOutcome::FAILED &&
            verdict.boardDiffers) {
            verdict.outcome = StepOutcome::DIFFERS;
        }
        EndStep(board, verdict.outcome, verdict.reason);
        return;
    }
    if (options_.silenceSeconds > 0 && !board->silenced && !board->interrupted &&
        Since(board->lastOutput) >= options_.silenceSeconds) {
        board->silenced = true;
        StopChild(board->child);
    }
}

// `reason` is Shift_JIS from a tool, or the station's own ASCII text.
void JobRunner::EndStep(BoardState* board, StepOutcome outcome, const std::string& reason) {
    StepResult step;
    step.tool = options_.steps[board->stepIndex];
    step.outcome = outcome;
    step.blocks = board->reading.blocks;
    step.reasonSjis = reason;
    step.reason = ShiftJisToUtf8(reason);
    board->record.steps.push_back(step);
    setup_.events->StepEnded(*board, step);
    bool goOn = outcome == StepOutcome::PASSED || outcome == StepOutcome::DIFFERS;
    size_t next = board->stepIndex + 1;
    if (outcome == StepOutcome::PASSED && options_.roles[board->stepIndex] == StepRole::PROBE) {
        // The board holds part 2 already: no write, nothing to verify again.
        for (; next < options_.steps.size() && options_.roles[next] == StepRole::IF_NEEDED; ++next) {
            Skip(board, next, NOT_NEEDED_REASON);
        }
    }
    if (goOn && next < options_.steps.size()) {
        board->stepIndex = next;
        StartStep(board);
        return;
    }
    for (size_t i = next; i < options_.steps.size(); ++i) {
        Skip(board, i, "");
    }
    EndTry(board);
}

void JobRunner::Skip(BoardState* board, size_t stepIndex, const std::string& reason) {
    StepResult skipped;
    skipped.tool = options_.steps[stepIndex];
    skipped.outcome = StepOutcome::SKIPPED;
    skipped.reason = skipped.reasonSjis = reason;
    board->record.steps.push_back(skipped);
    if (!reason.empty()) {
        setup_.events->StepEnded(*board, skipped);
    }
}

void JobRunner::EndTry(BoardState* board) {
    BoardRecord& record = board->record;
    record.seconds = Since(board->tryStart);
    // Steps skipped after a failure come with that failure; a write found
    // not needed, or a part that differed before the write, is no failure.
    record.passed = FailedStep(*board) == nullptr;
    const StepResult* failed = FailedStep(*board);
    // A port that did not open will not open by trying again at once,
    // and an interrupted board is not tried again.
    bool again = !record.passed && record.tryNumber <= options_.retries && failed != nullptr &&
                 failed->outcome != StepOutcome::NO_PORT && failed->outcome != StepOutcome::INTERRUPTED &&
                 !InterruptRequested();
    if (record.passed && !record.adapter.serial.empty() && setup_.passesBySerial != nullptr) {
        ++(*setup_.passesBySerial)[record.adapter.serial];
    }
    if (setup_.log != nullptr && setup_.log->IsOpen()) {
        std::string error;
        if (!setup_.log->Append(record, &error)) {
            setup_.events->RecordLost(*board, error);
            ++*setup_.recordsLost;
        }
    }
    setup_.events->TryEnded(*board, again);
    if (again) {
        BeginTry(board, record.tryNumber + 1);
    } else {
        board->done = true;
    }
}


std::vector<ChildProcess*> RunningChildren(const std::vector<BoardState>& boards) {
    std::vector<ChildProcess*> running;
    for (const BoardState& board : boards) {
        if (board.child != nullptr) {
            running.push_back(board.child);
        }
    }
    return running;
}
