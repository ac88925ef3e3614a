// A record as the database holds it: every field of a record line, read from
// the JSON Lines or CSV form the log file keeps, and written back as a JSON
// Lines line. Each record has an id that stays the same however often it is
// read or sent: the SHA-256 of its line in the file.
#pragma once

#include <string>
#include <vector>

struct RowStep {
    std::string tool;
    std::string outcome;
    int blocks = 0;
    std::string reason;
};

struct RecordRow {
    std::string id;    // SHA-256 of the record's line, hex
    std::string time;  // UTC, "2026-12-13T03:04:13Z"
    std::string station;
    int round = 1;
    std::string port;
    std::string device;
    int tryNumber = 1;
    std::string startedBy;
    std::string adapterVendorId;
    std::string adapterProductId;
    std::string adapterManufacturer;
    std::string adapterProduct;
    std::string adapterSerial;
    std::string adapterLocation;
    bool hasLatency = false;  // false: null, as the driver had none, or the record was made without it
    int adapterLatencyMs = 0;
    int repeat = 0;
    std::string result;  // "passed" or "failed"
    double seconds = 0;
    std::string part1Sha256;
    std::string part2Sha256;
    std::vector<RowStep> steps;
};

// The id of a record line (without its line end).
std::string RecordLineId(const std::string& line);

// A JSON Lines record line -> row; false and *error when it is not a record.
bool ParseJsonRecord(const std::string& line, RecordRow* row, std::string* error);
// A CSV record line under the file's header line -> row.
bool ParseCsvRecord(const std::vector<std::string>& header, const std::string& line, RecordRow* row,
                    std::string* error);
// The row as a JSON Lines line (with its line end), in the fields and order
// the station writes, so that it reads as the file's record does.
std::string RecordRowJson(const RecordRow& row);

// "2026-12-13T03:04:13Z" <-> its parts; false for any other form.
struct UtcTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool ParseUtcTime(const std::string& text, UtcTime* time);
std::string UtcTimeText(const UtcTime& time);
