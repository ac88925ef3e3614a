// The three tools as whoever runs them sees them: the job's step name, the
// executable, the image part it carries, how many block lines a whole run
// shows, and the banner that ends a good run. Read by the station, the soak
// and the tests; the tools themselves do not link it.
#pragma once

#include <string>

#include "image_part.h"
#include "result_line.h"

struct ToolEntry {
    const char* step;           // "load", "check2", "check1"
    const char* tool;           // the executable's name, without ".exe"
    const ImagePart* part;      // the image part it writes or verifies
    bool writer;                // the write exchange (else read and verify)
    const char* successBanner;  // Shift_JIS, with its line end
};

inline constexpr int TOOL_COUNT = 3;
// In the order of the default job: load, check2, check1.
extern const ToolEntry TOOLS[TOOL_COUNT];

// The entry of a step name or of a tool name; null when there is none.
const ToolEntry* FindToolByStep(const std::string& step);
const ToolEntry* FindTool(const std::string& tool);
// The block lines a whole run shows, from the image: the writer's ACK of its
// request and of every block (69), or the verifier's DATA lines (68, 118).
int ToolBlockTotal(const ToolEntry& entry);
// The console line (Shift_JIS, without its line end) that names a failure of
// the given kind; for CPU_ERROR with the board's text in it. Empty for
// PASSED, VERIFY_NG and PORT, which no one fixed line names.
std::string FailureConsoleLine(ResultKind kind, const std::string& boardText = std::string());
