// Judging a tool run by the texts the tools print: the ACK and DATA lines
// count the blocks, "VERIFY : NG" marks a differing block, a line holding
// "ERROR(" is the tool's failure line, and the success banners end a good run.
#include "step_judge.h"

#include <cstdio>

#include "verifier_texts.h"
#include "writer_texts.h"

namespace {
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A console text constant without its line end.
std::string Line(const char* text) {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// The block number in a DATA line's dump ("7e 00 03 HH LL ..."), or
// `fallback` when the dump does not hold one.
int DumpedBlockNumber(const std::string& line, int fallback) {
    unsigned flag, high, low, commandHigh, commandLow;
    const char* dump = line.c_str() + std::char_traits<char>::length(MSG_READ_DATA_COMMAND);
    if (std::sscanf(dump, "%x %x %x %x %x", &flag, &commandHigh, &commandLow, &high, &low) != 5 || high > 255 ||
        low > 255) {
        return fallback;
    }
    return static_cast<int>(high * 256 + low);
}

void ReadLine(StepReading* reading, std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    ++reading->lines;
    if (StartsWith(line, MSG_ACK_LINE_START)) {
        ++reading->blocks;
    } else if (StartsWith(line, MSG_READ_DATA_COMMAND)) {
        ++reading->blocks;
        static const std::string ng = Line(MSG_VERIFY_NG);
        if (line.size() >= ng.size() && line.compare(line.size() - ng.size(), std::string::npos, ng) == 0) {
            reading->ngBlocks.push_back(DumpedBlockNumber(line, reading->blocks));
        }
    } else if (line.find("ERROR(") != std::string::npos) {
        // Resend requests are ERROR lines too; only the last failure line
        // before the end counts, and a resend that worked is cleared below.
        reading->failureLine = line;
    } else if (line == Line(MSG_RESENDING)) {
        reading->failureLine.clear();
    } else if (line == Line(MSG_WRITE_COMPLETE) || line == Line(MSG_VERIFY_BANNER)) {
        reading->successBanner = true;
    }
}

// "VERIFY : NG at block 51", "... at blocks 3, 51", at most ten numbers shown.
std::string NgReason(const std::vector<int>& blocks) {
    std::string reason = blocks.size() == 1 ? "VERIFY : NG at block " : "VERIFY : NG at blocks ";
    size_t shown = blocks.size() < 10 ? blocks.size() : 10;
    for (size_t i = 0; i < shown; ++i) {
        reason += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    }
    if (blocks.size() > shown) {
        reason += " and " + std::to_string(blocks.size() - shown) + " more";
    }
    return reason;
}

// The first line of standard error, the tool's port message.
std::string FirstErrorLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}
}  // namespace

const char* OutcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::PASSED: return "passed";
        case StepOutcome::FAILED: return "failed";
        case StepOutcome::NO_ANSWER: return "no answer";
        case StepOutcome::NO_PORT: return "no port";
        case StepOutcome::SKIPPED: return "skipped";
        case StepOutcome::INTERRUPTED: return "interrupted";
    }
    return "failed";
}

int StepBlockTotal(const std::string& tool) {
    if (tool == "glyphload2") {
        return 69;  // the answer to the request, then 68 blocks
    }
    return tool == "glyphcheck1" ? 118 : 68;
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

StepVerdict JudgeStep(const StepReading& reading, const StepEnding& ending) {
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
    // A tool whose port does not open says why on standard error and prints
    // nothing on its console.
    if (ending.exitStatus == 1 && reading.lines == 0 && reading.partial.empty() && !reading.errorText.empty()) {
        verdict.outcome = StepOutcome::NO_PORT;
        verdict.reason = FirstErrorLine(reading.errorText);
        return verdict;
    }
    if (ending.exitStatus == 0 && reading.successBanner) {
        verdict.outcome = StepOutcome::PASSED;
        return verdict;
    }
    verdict.outcome = StepOutcome::FAILED;
    if (!reading.failureLine.empty()) {
        verdict.reason = reading.failureLine;
    } else if (!reading.ngBlocks.empty()) {
        verdict.reason = NgReason(reading.ngBlocks);
    } else if (ending.exitStatus == 0) {
        // Success claimed without the banner: not trusted.
        verdict.reason = "exit status 0 without the success banner";
    } else if (ending.exitStatus > 128) {
        verdict.reason = "ended by signal " + std::to_string(ending.exitStatus - 128);
    } else if (!reading.errorText.empty()) {
        verdict.reason = FirstErrorLine(reading.errorText);
    } else {
        verdict.reason = "exit status " + std::to_string(ending.exitStatus);
    }
    return verdict;
}
