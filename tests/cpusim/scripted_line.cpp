// Board ops that record instead of sending: the sends become events with the
// direction the transcript gives them, the rest is kept as it comes.
#include "scripted_line.h"

namespace {
std::string Hex(const uint8_t* bytes, int n) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < n; ++i) {
        text.push_back(DIGITS[bytes[i] >> 4]);
        text.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

bool Send(void* context, const uint8_t* bytes, int n, bool inPieces, LineWrite* written) {
    static_cast<ScriptedLine*>(context)->lastInPieces = inPieces;
    *written = LineWrite{bytes, n, 0, 0};
    return true;
}

void Arrival(void*, int64_t*, int64_t*, int) {}

void Log(void* context, const char* direction, int64_t, int64_t, const uint8_t* raw, int n) {
    auto* line = static_cast<ScriptedLine*>(context);
    std::string run = std::string(direction) + " " + Hex(raw, n);
    line->transcript.push_back(run);
    // Only what the board sent is an event; the send came just before.
    if (run.rfind("TX", 0) == 0) {
        line->events.push_back(run + (line->lastInPieces ? " (pieces)" : ""));
    }
}

void Report(void* context, const SessionResult* ended, const char* text) {
    auto* line = static_cast<ScriptedLine*>(context);
    if (ended != nullptr) {
        char formatted[1024];
        line->sessions.push_back(*ended);
        line->report.push_back(FormatSessionLine(*ended, formatted, sizeof formatted));
    } else {
        line->report.push_back(text);
    }
}
}  // namespace

BoardOps ScriptedOps(ScriptedLine* line) {
    return BoardOps{line, Send, Arrival, Log, Report};
}
