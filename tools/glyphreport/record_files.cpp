// Record files read by the records library's one reader into the report's
// records: each line a record or a named problem.
#include "record_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record_file.h"

namespace {
// Room for `more` records, grown by at least half, so that many files do not
// move the records read before them again and again.
void Reserve(RecordReading* reading, size_t more) {
    std::vector<ReportRecord>& records = reading->records;
    if (records.capacity() < records.size() + more) {
        records.reserve(std::max(records.size() + more, records.capacity() + records.capacity() / 2));
    }
}
}  // namespace

void ReadRecordText(const std::string& name, const std::string& text, RecordReading* reading) {
    Reserve(reading, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    RecordFileEvents events;
    events.record = [&](int line, Record&& record) {
        record.source = name + ":" + std::to_string(line);
        reading->records.push_back(std::move(record));
    };
    events.damaged = [&](int line, const std::string& why) {
        reading->problems.push_back(name + ":" + std::to_string(line) + ": " + why + "; line skipped");
        ++reading->linesSkipped;
    };
    int whyLine = 0;
    std::string why;
    if (!ReadRecordLines(name, text, events, &whyLine, &why)) {
        reading->problems.push_back(name + ":" + std::to_string(whyLine) + ": " + why + "; file skipped");
        ++reading->filesUnread;
        return;
    }
    ++reading->filesRead;
}

void ReadRecordFile(const std::string& path, RecordReading* reading) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reading->problems.push_back(path + ": " + std::strerror(errno) + "; file skipped");
        ++reading->filesUnread;
        return;
    }
    std::string text;
    // One allocation for the whole file where its size is known.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0) {
            text.reserve(static_cast<size_t>(size));
        }
        std::rewind(f);
    }
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, got);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        reading->problems.push_back(path + ": could not be read to its end; file skipped");
        ++reading->filesUnread;
        return;
    }
    ReadRecordText(path, text, reading);
}
