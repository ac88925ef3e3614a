// Reading the station's record files, JSON Lines or CSV, into records for
// the report. A line that cannot be a record is named and skipped; nothing
// in a file stops the others from being read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report_numbers.h"
#include "report_record.h"

struct RecordReading {
    // Where each record goes: to `counter` when there is one (the report
    // counts as it reads, holding no record), else kept in `records`.
    ReportCounter* counter = nullptr;
    std::vector<ReportRecord> records;
    std::vector<std::string> problems;  // "FILE:LINE: what is wrong; line skipped", in reading order
    long linesSkipped = 0;
    int filesRead = 0;
    int filesUnread = 0;  // missing, unreadable, or not a record file
};

// Reads one file into *reading, in the form DecideLogFormat gives it (a
// byte-order mark and blank lines before its first line do not matter).
// Fields no record has are ignored, so records that gain fields still read.
// Read a block of this many bytes at a time (a test reads smaller ones).
constexpr size_t RECORD_FILE_BLOCK = 1 << 20;
void ReadRecordFile(const std::string& path, RecordReading* reading, size_t blockBytes = RECORD_FILE_BLOCK);
// The same for a file's text, named `name` in messages.
void ReadRecordText(const std::string& name, const std::string& text, RecordReading* reading);
