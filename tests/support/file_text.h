// A file's bytes as one string, or as its lines, for tests that compare what
// a program wrote; a file that cannot be read gives "" (no lines).
#pragma once

#include <fstream>
#include <ios>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// The text's lines without their line ends.
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> FileLines(const std::string& path) {
    return TextLines(ReadWholeFile(path));
}

}  // namespace testsupport
