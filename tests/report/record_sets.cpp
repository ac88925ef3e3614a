// Try records in the station's format, from a line of a test's table.
#include "record_sets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "record_csv.h"
#include "record_json.h"

namespace reporttest {

// Fills every field a station record needs from one row of a test's table, with fixed hashes and
// three fixed tool steps.
TryRecord MakeRecord(const Try& t) {
    TryRecord r;
    char time[32];
    int minutes = 8 * 60 + t.minute;
    // The minute is counted from 08:00 on 2026-12-01, rolling into the hour and then the day:
    // minute 1000 gives 1480 minutes, day 2, hour 0, minute 40, so "2026-12-02T00:40:00Z".
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:00Z", 1 + minutes / 1440, minutes / 60 % 24, minutes % 60);
    // A time given in the row replaces the computed one as it stands.
    r.time = t.at.empty() ? std::string(time) : t.at;
    r.station = t.station;
    r.round = t.round;
    r.port = t.port;
    r.device = "/dev/ttyUSB" + t.port;
    r.tryNumber = t.tryNumber;
    r.startedBy = "round";
    r.adapterSerial = t.serial;
    r.repeat = t.repeat;
    r.unit = t.unit;
    // Only 'p' passes; 'f', 'n' and 'i' all give a failed record and differ only in their steps.
    r.passed = t.result == 'p';
    r.seconds = t.seconds;
    r.part1Sha256 = std::string(64, 'a');
    r.part2Sha256 = std::string(64, 'b');
    const char* tools[] = {"glyphload2", "glyphcheck2", "glyphcheck1"};
    for (int i = 0; i < 3; ++i) {
        StepResult step;
        step.tool = tools[i];
        step.outcome = OutcomeText(StepOutcome::PASSED);
        step.blocks = i == 2 ? 118 : 69;
        // With 'f', only the third step fails and carries the row's reason; the first two pass.
        if (t.result == 'f' && i == 2) {
            step.outcome = OutcomeText(StepOutcome::FAILED);
            step.reason = t.reason;
        } else if (t.result == 'n' || t.result == 'i') {
            // With 'n' or 'i', the first step gets no-port or interrupted, every later step is
            // skipped, and no step has blocks.
            step.outcome = OutcomeText(i > 0             ? StepOutcome::SKIPPED
                                       : t.result == 'n' ? StepOutcome::NO_PORT
                                                         : StepOutcome::INTERRUPTED);
            // Only the first step of a no-port try gets a reason, built from the port, such as
            // "COM7: CreateFile Error" for port 7.
            step.reason = i == 0 && t.result == 'n' ? "COM" + t.port + ": CreateFile Error" : "";
            step.blocks = 0;
        }
        // Step seconds are set only for as many steps as the row lists; the rest keep no value.
        if (static_cast<size_t>(i) < t.stepSeconds.size()) {
            step.seconds = t.stepSeconds[static_cast<size_t>(i)];
        }
        r.steps.push_back(step);
    }
    return r;
}

std::string RecordFile(const std::vector<Try>& tries, bool csv) {
    // A CSV file starts with a header for three steps, and JSON Lines has no header, so a record's
    // line number differs by one between the formats.
    std::string text = csv ? CsvHeaderLine(3) : "";
    for (const Try& t : tries) {
        text += csv ? CsvRecordLine(MakeRecord(t)) : JsonRecordLine(MakeRecord(t));
    }
    return text;
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // Written in binary mode so CRLF, byte-order marks and a missing last line end reach the file
    // exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace reporttest
