// Record files read by the records library's one reader into the report's
// records: each line a record or a named problem.
#include "record_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "parallel_lines.h"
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

RecordFileEvents EventsFor(const std::string& name, RecordReading* reading) {
    RecordFileEvents events;
    if (reading->counter != nullptr) {
        events.record = [&name, reading](int line, Record&& record) { reading->counter->Add(record, name, line); };
    } else {
        events.record = [&name, reading](int line, Record&& record) {
            record.source = name + ":" + std::to_string(line);
            reading->records.push_back(std::move(record));
        };
    }
    events.damaged = [&name, reading](int line, const std::string& why) {
        reading->problems.push_back(name + ":" + std::to_string(line) + ": " + why + "; line skipped");
        ++reading->linesSkipped;
    };
    return events;
}

void FileSkipped(const std::string& name, int line, const std::string& why, RecordReading* reading) {
    reading->problems.push_back(name + ":" + std::to_string(line) + ": " + why + "; file skipped");
    ++reading->filesUnread;
}
}  // namespace

void ReadRecordText(const std::string& name, const std::string& text, RecordReading* reading) {
    if (reading->counter == nullptr) {
        Reserve(reading, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    }
    RecordFileEvents events = EventsFor(name, reading);
    int whyLine = 0;
    std::string why;
    if (!ReadRecordLines(name, text, events, &whyLine, &why)) {
        FileSkipped(name, whyLine, why, reading);
        return;
    }
    ++reading->filesRead;
}

void ReadRecordFile(const std::string& path, RecordReading* reading, size_t blockBytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reading->problems.push_back(path + ": " + std::strerror(errno) + "; file skipped");
        ++reading->filesUnread;
        return;
    }
    // A block at a time, so that a file of any size costs one block, its
    // longest line and the reader's window of batches; the lines are parsed
    // on the cores beside this one.
    const size_t BATCH_LINES = 512;
    std::unique_ptr<char[]> block(new char[blockBytes]);
    RecordFileEvents events = EventsFor(path, reading);
    ParallelLineReader reader(path, events, ParallelLineReader::SpareThreads(), BATCH_LINES);
    std::string pending;  // a line begun in an earlier block
    int whyLine = 0;
    std::string why;
    bool record = true;
    long lines = 0;
    size_t got;
    while (record && (got = std::fread(block.get(), 1, blockBytes, f)) > 0) {
        const char* at = block.get();
        const char* end = at + got;
        while (record) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            if (newline == nullptr) {
                pending.append(at, end);
                break;
            }
            if (pending.empty()) {
                record = reader.Line(at, newline, &whyLine, &why);
            } else {
                pending.append(at, newline);
                record = reader.Line(pending.data(), pending.data() + pending.size(), &whyLine, &why);
                pending.clear();
            }
            ++lines;
            at = newline + 1;
        }
    }
    if (record && !pending.empty()) {
        record = reader.Line(pending.data(), pending.data() + pending.size(), &whyLine, &why);
    }
    reader.Finish();
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (!record) {
        FileSkipped(path, whyLine, why, reading);
        return;
    }
    if (failed) {
        // What was read before the failure is counted; the rest is lost.
        reading->problems.push_back(path + ": could not be read past line " + std::to_string(lines) +
                                    "; the rest of the file skipped");
        ++reading->filesUnread;
        return;
    }
    ++reading->filesRead;
}
