// Judging a tool run: the ACK and DATA lines on standard output count the
// blocks as they come; the end is judged by the tool's result line on
// standard error (result_line.h), and a tool that wrote none (killed,
// crashed) by how it ended.
#include "step_judge.h"

#include <cstdio>
#include <vector>

#include "result_line.h"
#include "tool_table.h"
#include "verifier_texts.h"
#include "writer_texts.h"

namespace {
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

void ReadLine(StepReading* reading, const std::string& line) {
    if (StartsWith(line, MSG_ACK_LINE_START) || StartsWith(line, MSG_READ_DATA_COMMAND)) {
        ++reading->blocks;
    }
}

// "VERIFY : NG at block 51", "... at blocks 3, 51", at most ten numbers shown.
std::string NgReason(const std::vector<int>& blocks, int more) {
    std::string reason = blocks.size() == 1 && more == 0 ? "VERIFY : NG at block " : "VERIFY : NG at blocks ";
    size_t shown = blocks.size() < 10 ? blocks.size() : 10;
    for (size_t i = 0; i < shown; ++i) {
        reason += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    }
    int hidden = static_cast<int>(blocks.size() - shown) + more;
    if (hidden > 0) {
        reason += " and " + std::to_string(hidden) + " more";
    }
    return reason;
}

bool IsResultLine(const std::string& line) {
    return StartsWith(line, RESULT_LINE_START);
}

// The first line of standard error that is not the result line: the tool's
// port message, in the console's encoding, as people see it.
std::string FirstErrorLine(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!IsResultLine(line)) {
            return line;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::string();
}

// The board could not read its file out: its ERROR answered the READ request
// itself, no DATA block before it (the result line's block count), in any
// words or, when the factory named them, in one of its texts. Boards word a
// missing file each their own way; what the exchange shows does not vary.
bool ReadRefused(const ResultLine& line, const std::vector<std::string>& missingFileTexts) {
    if (line.kind != ResultKind::CPU_ERROR || line.blocks != 0) {
        return false;
    }
    if (missingFileTexts.empty()) {
        return true;
    }
    for (const std::string& text : missingFileTexts) {
        if (line.text == text) {
            return true;
        }
    }
    return false;
}

// The verdict a result line gives, for a tool that ended with `exitStatus`.
StepVerdict FromResultLine(const ResultLine& line, const StepReading& reading, int exitStatus,
                           const std::vector<std::string>& missingFileTexts) {
    StepVerdict verdict;
    verdict.outcome = StepOutcome::FAILED;
    if (line.passed) {
        if (exitStatus == 0) {
            verdict.outcome = StepOutcome::PASSED;
        } else {
            verdict.reason = "exit status " + std::to_string(exitStatus) + " after a passed run";
        }
        return verdict;
    }
    switch (line.kind) {
        case ResultKind::PORT: {
            // The message as the tool showed it; the line's UTF-8 copy only
            // when standard error held nothing else.
            verdict.outcome = StepOutcome::NO_PORT;
            verdict.reason = FirstErrorLine(reading.errorText);
            if (verdict.reason.empty()) {
                verdict.reason = line.reason;
            }
            break;
        }
        case ResultKind::VERIFY_NG: verdict.reason = NgReason(line.ng, line.ngMore); break;
        default: verdict.reason = FailureConsoleLine(line.kind, line.text); break;
    }
    verdict.boardDiffers = line.kind == ResultKind::VERIFY_NG || ReadRefused(line, missingFileTexts);
    return verdict;
}
}  // namespace

int StepBlockTotal(const std::string& tool) {
    const ToolEntry* entry = FindTool(tool);
    return entry != nullptr ? ToolBlockTotal(*entry) : 0;
}

void ReadToolOutput(StepReading* reading, const std::string& bytes) {
    reading->partial += bytes;
    size_t start = 0;
    size_t end;
    while ((end = reading->partial.find('\n', start)) != std::string::npos) {
        ReadLine(reading, reading->partial.substr(start, end - start));
        start = end + 1;
    }
    reading->partial.erase(0, start);
}

StepVerdict JudgeStep(const StepReading& reading, const StepEnding& ending,
                      const std::vector<std::string>& missingFileTexts) {
    StepVerdict verdict;
    if (ending.interrupted) {
        verdict.outcome = StepOutcome::INTERRUPTED;
        verdict.reason = "interrupted after " + std::to_string(reading.blocks) + " blocks";
        return verdict;
    }
    if (ending.silenced) {
        char text[96];
        std::snprintf(text, sizeof text, "no output for %g s after %d blocks", ending.silenceSeconds, reading.blocks);
        verdict.outcome = StepOutcome::NO_ANSWER;
        verdict.reason = text;
        return verdict;
    }
    ResultLine line;
    if (FindResultLine(reading.errorText, &line)) {
        return FromResultLine(line, reading, ending.exitStatus, missingFileTexts);
    }
    // No account from the tool: it did not get to its end.
    verdict.outcome = StepOutcome::FAILED;
    if (ending.exitStatus > 128) {
        verdict.reason = "ended by signal " + std::to_string(ending.exitStatus - 128);
    } else if (!FirstErrorLine(reading.errorText).empty()) {
        verdict.reason = FirstErrorLine(reading.errorText);
    } else {
        verdict.reason = "exit status " + std::to_string(ending.exitStatus) + " without a result line";
    }
    return verdict;
}
