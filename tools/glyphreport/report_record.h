// One try record as the report sees it, whichever file or table it came
// from: the fields the report counts with, and where it was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReportStep {
    std::string tool;
    std::string outcome;  // "passed", "failed", "no answer", "no port", "skipped", "interrupted", "differs"
    int blocks = 0;
    std::string reason;
};

struct ReportRecord {
    std::string source;  // "FILE:LINE", to name the record in messages and tables
    std::string time;    // as written: UTC, ISO 8601
    int64_t start = 0;   // the same time, in seconds since 1970-01-01 UTC
    std::string station;
    std::string port;
    int round = 1;
    int tryNumber = 1;
    bool passed = false;
    double seconds = 0;
    std::string startedBy;      // empty in records that do not say
    std::string adapterSerial;  // empty for a device that is not USB or has none
    std::string unit;           // the board's own serial, scanned; empty in records that do not say
    int repeat = 0;
    std::vector<ReportStep> steps;
};
