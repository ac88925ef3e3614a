// Try records in the station's format, from a line of a test's table.
#include "record_sets.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace reporttest {

TryRecord MakeRecord(const Try& t) {
    TryRecord r;
    char time[32];
    int minutes = 8 * 60 + t.minute;
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:00Z", 1 + minutes / 1440, minutes / 60 % 24, minutes % 60);
    r.time = t.at.empty() ? std::string(time) : t.at;
    r.station = t.station;
    r.round = t.round;
    r.port = t.port;
    r.device = "/dev/ttyUSB" + t.port;
    r.tryNumber = t.tryNumber;
    r.startedBy = "round";
    r.adapter.serial = t.serial;
    r.repeat = t.repeat;
    r.passed = t.result == 'p';
    r.seconds = t.seconds;
    r.part1Sha256 = std::string(64, 'a');
    r.part2Sha256 = std::string(64, 'b');
    const char* tools[] = {"glyphload2", "glyphcheck2", "glyphcheck1"};
    for (int i = 0; i < 3; ++i) {
        StepResult step;
        step.tool = tools[i];
        step.outcome = StepOutcome::PASSED;
        step.blocks = i == 2 ? 118 : 69;
        if (t.result == 'f' && i == 2) {
            step.outcome = StepOutcome::FAILED;
            step.reason = t.reason;
        } else if (t.result == 'n' || t.result == 'i') {
            step.outcome = i > 0             ? StepOutcome::SKIPPED
                           : t.result == 'n' ? StepOutcome::NO_PORT
                                             : StepOutcome::INTERRUPTED;
            step.reason = i == 0 && t.result == 'n' ? "COM" + t.port + ": CreateFile Error" : "";
            step.blocks = 0;
        }
        r.steps.push_back(step);
    }
    return r;
}

// The board's serial, which the station's writer does not know yet, as the
// last CSV column or the first JSON member.
std::string RecordFile(const std::vector<Try>& tries, bool csv) {
    bool units = false;
    for (const Try& t : tries) {
        units = units || !t.unit.empty();
    }
    std::string text = csv ? CsvHeaderLine(3) : "";
    if (csv && units) {
        text.insert(text.find_last_not_of("\r\n") + 1, ",unit");
    }
    for (const Try& t : tries) {
        std::string line = csv ? CsvRecordLine(MakeRecord(t)) : JsonRecordLine(MakeRecord(t));
        if (units && csv) {
            line.insert(line.find_last_not_of("\r\n") + 1, "," + t.unit);
        } else if (units) {
            line.insert(1, "\"unit\":\"" + t.unit + "\",");
        }
        text += line;
    }
    return text;
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string NewFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

}  // namespace reporttest
