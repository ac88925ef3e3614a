// One record per board and try: what was run on which port, with which image,
// and how each step ended. Written as a JSON Lines line or a CSV row; the log
// file gets each record whole, in one write, as soon as the board is done.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "port_identity.h"
#include "station_system.h"
#include "step_judge.h"

struct StepResult {
    std::string tool;
    StepOutcome outcome = StepOutcome::SKIPPED;
    int blocks = 0;
    std::string reason;      // UTF-8, for the record
    std::string reasonSjis;  // as the tool wrote it, for a console without UTF-8
};

struct TryRecord {
    std::string time;     // UTC, ISO 8601, when the try began
    std::string station;  // host name
    int round = 1;
    std::string port;  // "3", or the device path
    std::string device;
    int tryNumber = 1;
    std::string startedBy;  // "round", "arrival" or "key"
    PortIdentity adapter;   // the port's device as the system knows it; empty when not USB
    int repeat = 0;         // passes of the same adapter serial number before this try
    bool passed = false;
    // The board was taken out while its job ran: not judged, and out of
    // the yield (the fixture looks at the device when a try fails).
    bool removed = false;
    double seconds = 0;
    std::string part1Sha256;
    std::string part2Sha256;
    std::vector<StepResult> steps;
};

std::string JsonRecordLine(const TryRecord& record);
// True for a log kept as CSV (a name ending in .csv); JSON Lines otherwise.
bool IsCsvLog(const std::string& path);
// The CSV header for a job of `stepCount` steps, and one record's row; both
// end with a line end. Without `withLatency`, the row lacks the last column,
// adapter_latency_ms, as in files begun before it.
std::string CsvHeaderLine(int stepCount);
std::string CsvRecordLine(const TryRecord& record, bool withLatency = true);
// The fields of a CSV line as CsvRecordLine writes it, quotes undone (a
// quoted field may hold line ends).
std::vector<std::string> CsvLineFields(const std::string& line);

// The log file of a run. Open checks that records can be appended (a CSV file
// that already holds records of another layout is refused; one begun without
// the adapter_latency_ms column goes on without it) and writes the CSV header
// into an empty file. A file removed, replaced or cut shorter while the
// station runs is started afresh (a CSV file with its header) and a notice
// says so.
class RecordLog {
public:
    bool Open(const std::string& path, int stepCount, std::string* error);
    bool IsOpen() const { return !path_.empty(); }
    bool Append(const TryRecord& record, std::string* error);
    // What the last Append found that the person at the station should
    // know (the file was removed and started afresh, ...); empty when nothing.
    const std::string& Notice() const { return notice_; }
    // The adapter serial numbers of the boards that passed in the records
    // the file held when it was opened, with how often each passed.
    const std::map<std::string, int>& EarlierPasses() const { return earlierPasses_; }

    // For a reader that follows the file: the last record appended is the
    // bytes from RecordBegin up to RecordEnd, its line end included. After
    // Open both are the file's length.
    const std::string& Path() const { return path_; }
    unsigned long long RecordBegin() const { return recordBegin_; }
    unsigned long long RecordEnd() const { return mark_.size; }

private:
    std::map<std::string, int> earlierPasses_;
    std::string path_;
    bool csv_ = false;
    bool latencyColumn_ = true;
    std::string header_;  // CSV: the header line; empty for JSON Lines
    FileMark mark_;       // the file as the station last left it
    unsigned long long recordBegin_ = 0;
    std::string notice_;
};
