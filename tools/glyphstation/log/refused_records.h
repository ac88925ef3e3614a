// The records the database refused, kept in a file beside the log
// (FILE.refused) with the database's word on each, until it takes them: a
// refused record is never dropped, and a schema mended later lets it go.
#pragma once

#include <string>
#include <vector>

#include "record_rows.h"

struct RefusedRecord {
    RecordRow row;  // its id as in the log, so that it is never doubled
    std::string reason;
};

class RefusedRecords {
public:
    explicit RefusedRecords(const std::string& logPath) : path_(logPath + ".refused") {}
    const std::string& Path() const { return path_; }

    // Adds the records at the file's end; false and *error when they could
    // not be kept (the sender then keeps its progress where it was).
    bool Add(const std::vector<RefusedRecord>& records, std::string* error);
    // Every record kept; a line that is not one is named in *unreadable and
    // left in the file.
    bool Load(std::vector<RefusedRecord>* records, std::vector<std::string>* unreadable, std::string* error);
    // Keeps only `records` (and the unreadable lines); removes the file when
    // nothing is left.
    bool Replace(const std::vector<RefusedRecord>& records, const std::vector<std::string>& unreadable,
                 std::string* error);
    // How many records the file holds (0 when there is none).
    long long Count() const;

private:
    std::string path_;
};
