// Reads one tool's console output line by line, as it comes, to count its
// blocks, and judges the step when the tool has ended: by the result line it
// writes on standard error (the station runs it with GLYPH_RESULT=stderr), or
// by how it ended when it wrote none. The reasons are the tools' own
// Shift_JIS texts (the children run in the "C" locale).
#pragma once

#include <string>
#include <vector>

#include "step_outcome.h"

// What the lines of one tool run have shown so far.
struct StepReading {
    int blocks = 0;         // ACK or DATA lines
    std::string partial;    // a line not yet ended
    std::string errorText;  // standard error: port message, result line
};

// Feeds bytes of standard output; whole lines are read, the rest waits.
void ReadToolOutput(StepReading* reading, const std::string& bytes);
// The total blocks a tool's step goes through (69, 68 or 118), from the tool table.
int StepBlockTotal(const std::string& tool);

struct StepVerdict {
    StepOutcome outcome = StepOutcome::FAILED;
    std::string reason;  // Shift_JIS, as the tool wrote it (empty when passed)
    // The verifier read the board to its end and its file is not the image
    // part (VERIFY : NG), or the board answered the READ request itself with
    // an ERROR, before any DATA block: its file cannot be read out, which a
    // write mends. Not an ERROR once blocks came (a fault of the board), a
    // line fault, a port or a silent board.
    bool boardDiffers = false;
};

// How the run ended, as the station saw it.
struct StepEnding {
    int exitStatus = 0;        // 128 + signal for a signal
    bool silenced = false;     // stopped by the station after the silence
    bool interrupted = false;  // stopped by the station on Ctrl+C
    double silenceSeconds = 0;
};

// missingFileTexts: the board's ERROR texts that alone, answering the READ,
// mean it holds no such file (--missing-file-text); empty: any ERROR
// answering the READ does, whatever its words.
StepVerdict JudgeStep(const StepReading& reading, const StepEnding& ending,
                      const std::vector<std::string>& missingFileTexts = {});
