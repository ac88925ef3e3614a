// The board's command line.
#pragma once

#include <cstdint>

#include "fault_plan.h"

struct SimOptions {
    const char* storeDirectory;
    const char* linkPath;  // nullptr: no link
    const char* portName;  // nullptr: the port the platform's board makes itself
    const char* logPath;   // nullptr: no transcript
    long sessions;         // 0: until a signal
    long serveBytes;       // -1: files at their own length
    const char* missingText;  // the ERROR text for a file the store lacks
    double noiseRate;      // 0: clean line
    uint64_t seed;
    bool noiseToTool;
    bool noiseToBoard;
    long baud;              // 0: as fast as the pty goes
    long sliceBytes;        // paced bytes a write; 0: a millisecond's worth
    long pieceBytes;        // an answer in pieces: bytes a piece
    long piecePauseMs;      // and the pause between pieces
    long adapterLatencyMs;  // 0: no USB adapter between the board and the tool
    bool verbose;
    bool factoryPart1;  // put image part 1 into the store before serving
    long boards;        // --boards: boards served, each on a line of its own; 0: one, not numbered
    FaultEntry faults[MAX_FAULTS];  // --fault, in the order given
    int faultCount;
};

enum OptionsResult { OPTIONS_RUN, OPTIONS_HELP, OPTIONS_BAD };

// Fills options, faults included; nothing else is set up. Prints --help or
// the reason for a refusal itself.
OptionsResult ParseOptions(int argc, char** argv, SimOptions* options);
