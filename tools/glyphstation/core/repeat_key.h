// What makes two records the same board for the repeat count: the board's
// own serial when it has one, else the adapter's serial, but only where the
// adapter comes and goes with the board (it arrived in --watch). A fixed
// adapter (key mode, rounds) serves board after board, so its serial says
// nothing about which board it is.
#pragma once

#include <string>

#include "record.h"

// "unit U-0042", "adapter A12345", or empty when the record names no board.
std::string RepeatKey(const Record& record);
// What the screen calls that board: its unit, or its adapter's serial.
std::string RepeatSubject(const Record& record);
