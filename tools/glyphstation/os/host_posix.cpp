// The host on POSIX: COM<n> devices as the tools map them, the tools' paths
// and whether they run here, device names resolved, and the host's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host.h"

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "/" + tool;
}

bool ToolRunnable(const std::string& path, std::string* reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "a directory, not a program";
        return false;
    }
    if (access(path.c_str(), X_OK) != 0) {
        *reason = errno == EACCES ? "not executable (no run permission)" : std::strerror(errno);
        return false;
    }
    // A program of this system is an ELF file or a script; a Windows .exe
    // copied in place of a tool is neither.
    char head[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    size_t got = file != nullptr ? std::fread(head, 1, sizeof head, file) : 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    bool elf = got == 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0;
    bool script = got >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) {
        *reason = got >= 2 && head[0] == 'M' && head[1] == 'Z' ? "a Windows program, not one for this system"
                                                               : "not a program for this system";
        return false;
    }
    return true;
}

std::string CanonicalDevice(const std::string& device) {
    char resolved[PATH_MAX];
    if (realpath(device.c_str(), resolved) != nullptr) {
        return resolved;
    }
    // Not there (yet): the same spelling rules, by the letters alone.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= device.size()) {
        size_t slash = device.find('/', start);
        std::string part = device.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result += "/" + part;
    }
    return device.empty() || device[0] != '/' ? device : result.empty() ? "/" : result;
}

std::string ExecutableDirectory(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}
