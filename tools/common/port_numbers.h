// The port numbers a tool takes on its command line, stated once for the
// tools and for the station that runs them.
#pragma once

#include <climits>

// Below the lowest a tool shows that the port is not connected; any number
// from it up to the highest (the highest a 32-bit number holds) is tried as
// the port of that number. A tool takes a number past the highest as the
// highest.
constexpr int LOWEST_PORT_NUMBER = 1;
constexpr int HIGHEST_PORT_NUMBER = INT_MAX;
