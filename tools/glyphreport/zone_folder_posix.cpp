// The zone files on Linux: the system's, kept current by its tzdata package.
#include <cstdlib>

#include "zone_folder.h"

std::string ZoneFolder() {
    const char* dir = std::getenv("TZDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
}
