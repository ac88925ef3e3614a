// The host on Windows: COM<n> ports, the tools' .exe paths and whether they
// run here, device names compared without case, and the computer's name.
#include <windows.h>

#include <string>

#include "host.h"

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "\\" + tool + ".exe";
}

// GetBinaryTypeA accepts only 32-bit and 64-bit Windows executables. Anything else on disk reads
// "not a Windows program": a script, a copied Linux binary, or a DOS or 16-bit program.
bool ToolRunnable(const std::string& path, std::string* reason) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *reason = "not found (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *reason = "a directory, not a program";
        return false;
    }
    DWORD kind = 0;
    if (!GetBinaryTypeA(path.c_str(), &kind) || (kind != SCS_32BIT_BINARY && kind != SCS_64BIT_BINARY)) {
        *reason = "not a Windows program";
        return false;
    }
    return true;
}

std::string CanonicalDevice(const std::string& device) {
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) {
        name = name.substr(4);
    }
    CharUpperBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

std::string ExecutableDirectory(const char* argv0) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns MAX_PATH when it cuts the path short, so only a shorter length is
    // trusted; otherwise argv0 is used.
    std::string self = length > 0 && length < MAX_PATH ? std::string(path, length) : std::string(argv0);
    // Both separators are sought because argv0 may be spelled with either.
    size_t slash = self.find_last_of("\\/");
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("unknown");
}
