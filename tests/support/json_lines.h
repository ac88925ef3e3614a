// A JSON Lines file (the station's records) as parsed values, one a line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "file_text.h"

namespace testsupport {

inline std::vector<nlohmann::json> JsonLinesIn(const std::string& path) {
    std::vector<nlohmann::json> values;
    for (const std::string& line : FileLines(path)) {
        values.push_back(nlohmann::json::parse(line));
    }
    return values;
}

}  // namespace testsupport
