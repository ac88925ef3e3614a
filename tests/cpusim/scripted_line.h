// The board's line for in-process tests: everything the board sends,
// recorded in order as readable events.
#pragma once

#include <string>
#include <vector>

// "TX <hex>", "TXJUNK <hex>", with " (pieces)" when sent in pieces. Hex is lowercase,
// without spaces, of the bytes as they went onto the line.
extern std::vector<std::string> LineEvents;
