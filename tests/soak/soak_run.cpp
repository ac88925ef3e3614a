// One soak run, judged by the tool's result line, with the board's file and
// the console's last lines checked against what the line says.
#include "soak_run.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "console_texts.h"
#include "cpusim_process.h"
#include "e2e_support.h"
#include "frame_codec.h"
#include "result_line.h"
#include "run_evidence.h"
#include "tool_process.h"
#include "text_ends.h"
#include "tool_table.h"
#include "transcript_reader.h"
#include "writer_texts.h"

namespace {
using testsupport::TranscriptEntry;

const ToolEntry& EntryOf(const SoakCase& c) {
    const ToolEntry* entry = FindTool(c.tool);
    return entry != nullptr ? *entry : TOOLS[0];
}

bool IsWriter(const SoakCase& c) {
    return EntryOf(c).writer;
}

const ImagePart& PartOf(const SoakCase& c) {
    return *EntryOf(c).part;
}

// A file that differs from the part in one byte of its second-last block:
// a verifier must read nearly all of it to notice, and a writer that left
// it in place cannot pass for one that stored the part.
Bytes OneByteOff(const ImagePart& part) {
    Bytes file = PartBytes(part);
    file[file.size() - BLOCK_SIZE - 100] ^= 0x01;
    return file;
}

std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The tally's name for a clean failure: the kind, with the board's text for
// its error, and whether the verdict NG was given on the right file.
std::string FailureReason(const ResultLine& line, bool fileRight) {
    std::string reason = ResultKindName(line.kind);
    if (line.kind == ResultKind::CPU_ERROR) {
        reason += " " + line.text;
    }
    if (line.kind == ResultKind::VERIFY_NG && fileRight) {
        reason += " on the part itself";
    }
    return reason;
}

// The line before the failure banner names the fault as the result line
// does; after a verdict NG it is the last block's line.
bool ConsoleNamesFailure(const std::string& out, const ResultLine& line) {
    std::string named = FailureConsoleLine(line.kind, line.text);
    return named.empty() || EndsWith(out, named + "\n" + FAILURE_END);
}

RunResult Bad(const std::string& reason) {
    RunResult result;
    result.kind = RUN_BAD;
    result.reason = reason;
    return result;
}

// Judges a run that ended by itself, by its result line.
RunResult JudgeEnded(const SoakCase& c, const ToolRun& run, const Bytes& stored) {
    const ImagePart& part = PartOf(c);
    bool fileRight = stored == PartBytes(part);
    ResultLine line;
    if (run.status < 0 || run.status > 1) {
        return Bad(run.status < 0 ? "ended by a signal" : "exit status " + std::to_string(run.status));
    }
    if (!FindResultLine(run.err, &line) || run.err.find('\n') + 1 != run.err.size()) {
        return Bad("standard error is not one result line");
    }
    if (line.passed != (run.status == 0)) {
        return Bad("exit status " + std::to_string(run.status) + " against the result line");
    }
    if (line.passed) {
        if (!EndsWith(run.out, std::string(EntryOf(c).successBanner) + MSG_PRESS_ANY_KEY)) {
            return Bad("passed without the success banner");
        }
        if (!fileRight) {
            return Bad("success although the board's file is not the part");
        }
        if (line.blocks != ToolBlockTotal(EntryOf(c)) || !line.ng.empty()) {
            return Bad("success without every block " + std::string(IsWriter(c) ? "acknowledged" : "verified OK"));
        }
        RunResult result;
        result.kind = RUN_SUCCESS;
        return result;
    }
    if (!EndsWith(run.out, FAILURE_END)) {
        return Bad("failed without the failure banner as the last lines");
    }
    if (!ConsoleNamesFailure(run.out, line)) {
        return Bad("the console's failure line is not the result line's " + std::string(ResultKindName(line.kind)));
    }
    RunResult result;
    result.kind = RUN_CLEAN_FAILURE;
    result.reason = FailureReason(line, fileRight);
    return result;
}

// Judges a run killed at the bound: allowed only as the silence of a frame
// lost on a quiet line.
RunResult JudgeKilled(const SoakCase& c, const std::vector<TranscriptEntry>& entries, int64_t killedUs,
                      int64_t boardStartUs) {
    int64_t lastActivityUs = entries.empty() ? boardStartUs : entries.back().lastUs;
    if (killedUs - lastActivityUs < LINE_QUIET_MS * 1000) {
        return Bad("still exchanging frames at the bound");
    }
    bool towardsBoard = std::strcmp(c.direction, "tx") != 0;
    std::string lost = ExplainLostFrame(entries, towardsBoard);
    if (lost.empty()) {
        return Bad("waits although every frame arrived whole");
    }
    RunResult result;
    result.kind = RUN_WAITING;
    result.reason = lost;
    return result;
}
}  // namespace

std::string NoiseOptions(const SoakCase& c, uint64_t seed) {
    return "--noise " + RateText(c.rate) + " --noise-dir " + c.direction + " --seed " + std::to_string(seed);
}

RunResult RunSoakCase(const SoakCase& c, uint64_t seed) {
    testsupport::CpusimProcess board;
    const ImagePart& part = PartOf(c);
    bool wrongFile = c.fileOneByteOff || IsWriter(c);
    for (const ImagePart* p : {&IMAGE_PART1, &IMAGE_PART2}) {
        Bytes file = wrongFile && p == &part ? OneByteOff(*p) : PartBytes(*p);
        if (!board.PutStoreFile(p->fileName, file)) {
            return Bad("cannot fill the board's store");
        }
    }
    int64_t boardStartUs = MonotonicUs();
    if (!board.Start({"--noise", RateText(c.rate), "--noise-dir", c.direction, "--seed", std::to_string(seed)})) {
        return Bad("the board did not start: " + board.Error());
    }

    ToolLaunch launch;
    launch.tool = c.tool;
    launch.arguments = {"3"};
    launch.environment = {"COM3=" + board.PtyPath(), "GLYPH_RESULT=stderr"};
    launch.bound = std::chrono::milliseconds(RUN_BOUND_MS);
    int64_t startedUs = MonotonicUs();
    ToolRun run = RunTool(launch);
    int64_t endedUs = MonotonicUs();

    bool boardAlive = board.WaitForExit(std::chrono::milliseconds(0)) == testsupport::CPUSIM_STILL_RUNNING;
    int boardEnd = board.Stop();
    std::vector<TranscriptEntry> entries = testsupport::ReadTranscript(board.TranscriptPath());
    Bytes stored;
    board.ReadStoreFile(part.fileName, &stored);

    RunResult result;
    if (!boardAlive || boardEnd != 0) {
        result = Bad("the board ended with " + std::to_string(boardEnd) + ": " + board.Stderr());
    } else if (run.timedOut) {
        // Killed while it waited: it never got to its end, so wrote nothing.
        result = run.err.empty() ? JudgeKilled(c, entries, endedUs, boardStartUs)
                                 : Bad("a result line from a tool still waiting");
    } else {
        result = JudgeEnded(c, run, stored);
    }
    if (IsWriter(c) && stored != OneByteOff(part) && stored != PartBytes(part)) {
        result.boardFileDamage =
            "the board's file is now " + std::to_string(stored.size()) + " bytes, neither the old file nor the part";
    }
    result.resends = CountOccurrences(run.out, MSG_RESENDING);
    result.elapsedMs = static_cast<int>((endedUs - startedUs) / 1000);
    if (result.kind == RUN_BAD) {
        result.detail = "  console, last lines:\n" + Tail(run.out, 4) + "\n  standard error:\n" + run.err +
                        "\n  transcript, last frames:\n" + TranscriptExcerpt(entries, 8);
    }
    return result;
}
