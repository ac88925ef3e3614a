// Holding records the file did not take, and writing them in order later.
#include "held_records.h"

bool HeldRecords::Add(RecordLog* log, const TryRecord& record, std::string* error) {
    // Writing straight away while records are held would put this record before older ones.
    if (records_.empty() && log->Append(record, error)) {
        return true;
    }
    records_.push_back(record);
    // With only this record held, its own append has just failed, so no second try is made.
    if (records_.size() > 1 && !Retry(log, error)) {
        return false;
    }
    // True only when Retry emptied the queue; with one record held the answer is false.
    return records_.empty();
}

bool HeldRecords::Retry(RecordLog* log, std::string* error) {
    while (!records_.empty()) {
        // A record leaves the queue only once it is written, so the one that fails stays first.
        if (!log->Append(records_.front(), error)) {
            return false;
        }
        records_.pop_front();
    }
    return true;
}

std::string HeldRecords::Lines(const RecordLog& log) const {
    std::string lines;
    for (const TryRecord& record : records_) {
        lines += log.LineOf(record);
    }
    return lines;
}
