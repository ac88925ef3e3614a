// Records the record file did not take, held in order and written as soon as
// it takes records again: while the station runs, none is dropped. The
// fixture starts no new board while any is held, so that no board is built
// that cannot be traced.
#pragma once

#include <deque>
#include <string>

#include "record_log.h"

class HeldRecords {
public:
    // Appends the record, or holds it: when the file does not take it, or
    // when records are held already (they go first, in order). False and
    // *error when it was held.
    bool Add(RecordLog* log, const TryRecord& record, std::string* error);
    // Writes the held records, oldest first, while the file takes them; true
    // when none is held any more. *error holds why the first one left was
    // not taken.
    bool Retry(RecordLog* log, std::string* error);
    size_t Count() const { return records_.size(); }
    // The records still held, as `log` writes them (JSON Lines, or CSV rows
    // in its columns), for the last resort at exit: lines to add by hand.
    std::string Lines(const RecordLog& log) const;

private:
    std::deque<TryRecord> records_;
};
