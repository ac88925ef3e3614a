// The round's loop: wait briefly for output from any tool, read it, judge the
// tools that ended, stop the ones that stayed silent too long, start the next
// steps, and redraw. One thread serves every board; no tool's fault can hold
// up another board, since the station only ever waits with a timeout.
#include "station_round.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include "image_identity.h"
#include "station_system.h"

namespace {
constexpr int WAIT_MS = 50;
// The tools write a line per block; waking for each one would cost the
// station more than the tools. Their pipes hold far more than a step's
// output, so the station can let lines gather this long without slowing
// any tool.
constexpr auto LEAST_TURN = std::chrono::milliseconds(10);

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

class Round {
public:
    Round(const RoundSetup& setup, int round) : setup_(setup), options_(*setup.options), round_(round) {}

    std::vector<BoardState> Run() {
        for (const PortSpec& port : options_.ports) {
            BoardState board;
            board.port = port;
            board.label = PortLabel(port);
            board.device = port.path.empty() ? PortDevice(port.number) : port.path;
            boards_.push_back(board);
        }
        for (BoardState& board : boards_) {
            BeginTry(&board, 1);
        }
        bool stopping = false;
        for (;;) {
            std::vector<ChildProcess*> running;
            for (BoardState& board : boards_) {
                if (board.child != nullptr) {
                    running.push_back(board.child);
                }
            }
            if (running.empty()) {
                break;
            }
            SteadyTime turnStart = std::chrono::steady_clock::now();
            WaitForChildren(running.data(), static_cast<int>(running.size()), WAIT_MS);
            if (InterruptRequested() && !stopping) {
                // Every tool ends now; each such step is recorded as
                // interrupted once its process is gone.
                stopping = true;
                for (BoardState& board : boards_) {
                    if (board.child != nullptr) {
                        board.interrupted = true;
                        StopChild(board.child);
                    }
                }
            }
            for (BoardState& board : boards_) {
                if (board.child != nullptr) {
                    Serve(&board);
                }
            }
            setup_.display->Refresh(boards_, false);
            std::this_thread::sleep_until(turnStart + LEAST_TURN);
        }
        setup_.display->Refresh(boards_, true);
        setup_.display->EndRows();
        return boards_;
    }

private:
    void BeginTry(BoardState* board, int tryNumber) {
        board->record = BoardRecord();
        board->record.time = UtcNow();
        board->record.station = setup_.station;
        board->record.round = round_;
        board->record.port = board->port.path.empty() ? std::to_string(board->port.number) : board->port.path;
        board->record.device = board->device;
        board->record.tryNumber = tryNumber;
        board->record.part1Sha256 = GetImageIdentity().part1Sha256;
        board->record.part2Sha256 = GetImageIdentity().part2Sha256;
        board->tryStart = std::chrono::steady_clock::now();
        board->stepIndex = 0;
        StartStep(board);
    }

    void StartStep(BoardState* board) {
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
        setup_.display->StepStarted(*board);
        if (InterruptRequested()) {
            EndStep(board, StepOutcome::INTERRUPTED, "interrupted before it started");
            return;
        }
        board->child = StartChild(launch, &error);
        if (board->child == nullptr) {
            EndStep(board, StepOutcome::FAILED, error);
        }
    }

    void Serve(BoardState* board) {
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
    void EndStep(BoardState* board, StepOutcome outcome, const std::string& reason) {
        StepResult step;
        step.tool = options_.steps[board->stepIndex];
        step.outcome = outcome;
        step.blocks = board->reading.blocks;
        step.reasonSjis = reason;
        step.reason = ShiftJisToUtf8(reason);
        board->record.steps.push_back(step);
        setup_.display->StepEnded(*board, step);
        if (outcome == StepOutcome::PASSED && board->stepIndex + 1 < options_.steps.size()) {
            ++board->stepIndex;
            StartStep(board);
            return;
        }
        for (size_t i = board->stepIndex + 1; i < options_.steps.size(); ++i) {
            StepResult skipped;
            skipped.tool = options_.steps[i];
            skipped.outcome = StepOutcome::SKIPPED;
            board->record.steps.push_back(skipped);
        }
        EndTry(board);
    }

    void EndTry(BoardState* board) {
        BoardRecord& record = board->record;
        record.seconds = Since(board->tryStart);
        record.passed = true;
        for (const StepResult& step : record.steps) {
            record.passed = record.passed && step.outcome == StepOutcome::PASSED;
        }
        const StepResult* failed = FailedStep(*board);
        // A port that did not open will not open by trying again at once,
        // and an interrupted board is not tried again.
        bool again = !record.passed && record.tryNumber <= options_.retries && failed != nullptr &&
                     failed->outcome != StepOutcome::NO_PORT && failed->outcome != StepOutcome::INTERRUPTED &&
                     !InterruptRequested();
        if (setup_.log != nullptr && setup_.log->IsOpen()) {
            std::string error;
            if (!setup_.log->Append(record, &error)) {
                std::fprintf(stderr, "glyphstation: record not written: %s\n", error.c_str());
                *setup_.recordLost = true;
            }
        }
        setup_.display->TryEnded(*board, again);
        if (again) {
            BeginTry(board, record.tryNumber + 1);
        } else {
            board->done = true;
        }
    }

    const RoundSetup& setup_;
    const StationOptions& options_;
    int round_;
    std::vector<BoardState> boards_;
};
}  // namespace

std::vector<BoardState> RunRound(const RoundSetup& setup, int round) {
    return Round(setup, round).Run();
}
