// The log file of a run: each try's record (try_record.h) written as a JSON
// Lines line or a CSV row, whole, in one write, as soon as the board is done.
#pragma once

#include <map>
#include <string>

#include "files.h"
#include "record_csv.h"
#include "try_record.h"

// Told of each record's append before and after it, so that a reader that
// counts the file meanwhile knows a line may be there whose end it has not
// yet been told of.
class AppendWatch {
public:
    virtual ~AppendWatch() = default;
    virtual void AppendBegins() = 0;
    virtual void AppendEnded(bool written) = 0;
};

// The log file of a run, JSON Lines or CSV as DecideLogFormat says. Open
// checks that records can be appended (a CSV file that already holds records
// of another layout is refused; one begun before its last optional columns,
// the adapter's latency among them, goes on without them) and writes the CSV header
// into an empty file. A file removed, replaced or cut shorter while the
// station runs is started afresh (a CSV file with its header) and a notice
// says so.
class RecordLog {
public:
    bool Open(const std::string& path, int stepCount, std::string* error);
    bool IsOpen() const { return !path_.empty(); }
    bool Append(const TryRecord& record, std::string* error);
    // `watch` is told of every append from now on (nullptr: none).
    void Watch(AppendWatch* watch) { watch_ = watch; }
    // A record's line as this log writes it (JSON Lines, or a CSV row in
    // the file's columns).
    std::string LineOf(const TryRecord& record) const;
    // What Open or the last Append found that the person at the station
    // should know (a file begun by an older station, the file removed and
    // started afresh, ...); empty when nothing.
    const std::string& Notice() const { return notice_; }
    // The boards (RepeatKey) that passed in the records the file held when
    // it was opened, with how often each passed.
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
    CsvLayout layout_;    // CSV: the file's columns
    std::string header_;  // CSV: the header line; empty for JSON Lines
    FileMark mark_;       // the file as the station last left it
    unsigned long long recordBegin_ = 0;
    std::string notice_;
    AppendWatch* watch_ = nullptr;
};
