// Where the compiled time zone files (zoneinfo) are on this system.
#pragma once

#include <string>

// $TZDIR when set; otherwise the system's folder on Linux, and on Windows
// the "zoneinfo" folder beside the program, which the Windows zip carries.
std::string ZoneFolder();
