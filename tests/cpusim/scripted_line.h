// The board's ops for in-process tests: everything the board sends, logs in
// its transcript and reports, recorded in order as readable values. No
// port, no clock.
#pragma once

#include <string>
#include <vector>

#include "board.h"

struct ScriptedLine {
    // "TX <hex>", "TXJUNK <hex>", with " (pieces)" when sent in pieces. Hex
    // is lowercase, without spaces, of the bytes as they went onto the line.
    std::vector<std::string> events;
    // Every transcript run, "<DIR> <hex>": RX and RXJUNK as well as TX.
    std::vector<std::string> transcript;
    // The sessions as they ended.
    std::vector<SessionResult> sessions;
    // The board's report: a session's line, a note or a warning, in order.
    std::vector<std::string> report;
    bool lastInPieces = false;
};

// Ops that record into `line`.
BoardOps ScriptedOps(ScriptedLine* line);
