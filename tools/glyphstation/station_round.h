// One round: every board of the port list runs the job at once, each step a
// tool started as a child, until every board has passed, failed for good, or
// been interrupted. Records go to the log as each board's try ends.
#pragma once

#include <string>
#include <vector>

#include "board_record.h"
#include "board_state.h"
#include "station_display.h"
#include "station_options.h"

struct RoundSetup {
    const StationOptions* options = nullptr;
    std::string toolsDir;
    std::string station;  // host name
    RecordLog* log = nullptr;
    StationDisplay* display = nullptr;
    int* recordsLost = nullptr;  // counts the records that could not be written
};

// Runs round `round`; the boards in port order, each with its last try.
std::vector<BoardState> RunRound(const RoundSetup& setup, int round);
