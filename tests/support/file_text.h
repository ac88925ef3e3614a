// A file's bytes as one string, for tests that compare what a program wrote;
// a file that cannot be read gives "".
#pragma once

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The file buffer throws when a read fails midway, as reading a process's
    // /proc file does once that process has gone.
    try {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

}  // namespace testsupport
