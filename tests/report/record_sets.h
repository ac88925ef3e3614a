// Record files for the report's tests, written by the station's own record
// writer, so that the report is tested against what stations write.
#pragma once

#include <string>
#include <vector>

#include "try_record.h"

namespace reporttest {

// One try, in few words. The time is 2026-12-01T08:00:00Z plus `minute`.
struct Try {
    std::string station;
    std::string port;
    int round = 1;
    int tryNumber = 1;
    int minute = 0;
    char result = 'p';  // 'p' passed, 'f' failed, 'n' no port, 'i' interrupted
    double seconds = 23.0;
    std::string reason = "VERIFY : NG at block 51";  // of the failing glyphcheck1, for 'f'
    std::string serial;
    int repeat = 0;
    std::string unit;  // the board's own serial
    std::string at;    // a UTC time in place of the minute, "2026-10-25T00:30:00Z"
    std::vector<double> stepSeconds;  // each step's own time, in the job's order; none when empty
};

TryRecord MakeRecord(const Try& t);
// The whole file: JSON Lines, or CSV with its header.
std::string RecordFile(const std::vector<Try>& tries, bool csv);
// Writes text to a new file in dir; its path.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text);

}  // namespace reporttest
