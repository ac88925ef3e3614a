// Temporary folders for tests: a fresh one under $TMPDIR (else /tmp), either
// left for whoever reads it after the test or gone with the object that
// holds it, everything in it included.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// Where temporary folders go: $TMPDIR, else /tmp.
inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A new folder "<base>/<prefix>-XXXXXX", or "" when none could be made. It
// stays.
inline std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = TempBase() + "/" + prefix + "-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

// A fresh path `name` in a new folder of its own, which stays (for a file a
// test hands to a program); in the base itself when no folder could be made.
inline std::string TempPath(const std::string& name) {
    std::string folder = MakeTempFolder("glyph-test");
    return (folder.empty() ? TempBase() : folder) + "/" + name;
}

// A new folder, removed with all it holds when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) : path_(MakeTempFolder(prefix)) {}
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // "" when the folder could not be made.
    const std::string& Path() const { return path_; }
    // The path of a name inside it.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
