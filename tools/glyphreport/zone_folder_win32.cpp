// The zone files on Windows, which has none in this form: the copy that
// travels in the zip, beside the program.
#include <windows.h>

#include <cstdlib>

#include "zone_folder.h"

std::string ZoneFolder() {
    const char* dir = std::getenv("TZDIR");
    if (dir != nullptr && *dir != '\0') {
        return dir;
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length < MAX_PATH ? length : 0);
    size_t slash = program.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "\\zoneinfo";
}
