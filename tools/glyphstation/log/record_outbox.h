// The log file as the database's outbox: the records past the point sent so
// far, read whole line by line, and that point itself, kept in a small file
// beside the log (FILE.sent) that is written only after the database has
// committed what came before it.
#pragma once

#include <string>
#include <vector>

#include "open_log.h"
#include "record_rows.h"

struct OutboxRecord {
    RecordRow row;
};

struct OutboxRead {
    std::vector<OutboxRecord> records;
    // Lines that hold no record ("byte 1234: not a JSON object"): never sent,
    // passed over so that the records after them go.
    std::vector<std::string> notRecords;
    long long end = 0;    // past the last whole line read
    long long lines = 0;  // the lines read that are not blank: records and lines that are none
    // That line's first byte and id, which the progress file names so that
    // a log replaced or cut is told from the one sent.
    long long lastStart = 0;
    std::string lastId;
};

// What became of the log under its name since the outbox opened it.
enum class LogFate {
    SAME,      // the same file, grown or not
    REPLACED,  // the name leads to another file or to none: the open one is read to its end first
    CUT,       // the same file, cut shorter than what was read of it (copied and emptied?)
};

class Outbox {
public:
    explicit Outbox(std::string logPath);
    const std::string& LogPath() const { return logPath_; }
    std::string ProgressPath() const { return logPath_ + ".sent"; }

    // Opens the log and keeps it open (see OpenLog); false and *error when
    // it cannot be read.
    bool Open(std::string* error);
    // Turns to the file the name leads to now (after LogFate::REPLACED).
    bool Reopen(std::string* error);

    // Reads whole lines from `offset` on, up to `limit` records and, when
    // `upTo` is not negative, not past that byte; a line not yet ended
    // waits. False and *error when the file cannot be read.
    bool Read(long long offset, size_t limit, OutboxRead* read, std::string* error, long long upTo = -1);
    // Counts the whole lines that are not blank from *countedTo on and moves
    // *countedTo past the last of them: the lines appended since the last
    // count, never the whole file again.
    long long CountOn(long long* countedTo);
    // How many whole lines follow `offset` (the records waiting).
    long long CountFrom(long long offset) { return CountOn(&offset); }
    // What became of the open log: `lastStart`, `offset` and `lastId` name
    // the line sent last (empty id: none yet), `countedTo` how far it was read.
    LogFate Fate(long long lastStart, long long offset, const std::string& lastId, long long countedTo);

    // The point sent so far: 0 when nothing was sent, or when the progress
    // file does not match the log (a log replaced or cut), in which case
    // *note says so; the database's key refuses the copies that follow.
    long long LoadProgress(std::string* note);
    // True when the log still holds, from `start` to `end`, the line whose
    // id is `id`: the log sent so far was not replaced or cut under us.
    bool Holds(long long start, long long end, const std::string& id);
    // Keeps durably that the log has been sent up to read.end.
    bool SaveProgress(const OutboxRead& read, std::string* error);

private:
    bool ReadHeader(std::string* error);

    std::string logPath_;
    OpenLog file_;
    bool csv_ = false;
    bool formatKnown_ = false;  // decided once the log holds a line
    bool haveHeader_ = false;
    CsvLayout header_;         // a CSV log's columns
    long long headerEnd_ = 0;  // first byte after a CSV log's header line
};
