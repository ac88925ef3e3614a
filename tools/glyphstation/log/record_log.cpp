// Records as JSON Lines or CSV rows (the records library's writers),
// appended through the system seam's one-write append.
#include "record_log.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "repeat_key.h"
#include "files.h"
#include "record_file.h"
#include "record_json.h"

namespace {
// The boards that passed in a record file (by RepeatKey), with their counts.
// A line that is no record is passed over here; the outbox names it.
std::map<std::string, int> PassesIn(const std::string& path) {
    std::map<std::string, int> passes;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RecordFileEvents events;
    events.record = [&](int, Record&& record) {
        std::string key = RepeatKey(record);
        if (record.passed && !key.empty()) {
            ++passes[key];
        }
    };
    events.damaged = [](int, const std::string&) {};
    int line = 0;
    std::string why;
    ReadRecordLines(path, text, events, &line, &why);
    return passes;
}

// What became of a file since it was `before`; empty when it is the same
// file, at least as long.
std::string FileChange(const FileMark& before, const FileMark& now) {
    if (!now.present) {
        return "was removed";
    }
    if (now.volume != before.volume || now.file != before.file) {
        return "was replaced by another file";
    }
    return now.size < before.size ? "was cut shorter" : "";
}

}  // namespace

bool RecordLog::Open(const std::string& path, int stepCount, std::string* error) {
    std::string existing = FirstLineOfFile(path);
    csv_ = DecideLogFormat(path, existing) == LogFormat::CSV;
    layout_ = CurrentCsvLayout(stepCount);
    header_ = csv_ ? CsvHeaderLine(layout_) : "";
    if (csv_) {
        CsvLayout found;
        std::string why;
        if (existing.empty()) {
            if (!AppendWhole(path, header_, &mark_, error)) {
                return false;
            }
        } else if (ReadCsvHeader(existing, &found, &why) && IsEarlierCsvLayout(found, layout_)) {
            // Begun before its last columns: its rows, and a header written
            // again should the file be started afresh, keep its layout; what
            // they then leave out is said, as a scanned serial or a lot would
            // otherwise go unrecorded without a word.
            std::string missing;
            for (const std::string& name : layout_.names) {
                if (std::find(found.names.begin(), found.names.end(), name) == found.names.end()) {
                    missing += (missing.empty() ? "" : ", ") + name;
                }
            }
            notice_ = path + " was begun by an older station: its records go on without the columns " + missing +
                      " (a new file keeps them)";
            layout_ = found;
            header_ = existing + "\n";
        } else if (existing + "\n" != header_) {
            *error = path + " holds records with other columns (another --job, or an older station?); use another file";
            return false;
        }
    }
    // Nothing to add: the file is made, or a cut last line gets its end.
    if (!AppendWhole(path, "", &mark_, error)) {
        return false;
    }
    path_ = path;
    recordBegin_ = mark_.size;
    earlierPasses_ = PassesIn(path);
    return true;
}

bool RecordLog::Append(const TryRecord& record, std::string* error) {
    notice_.clear();
    const std::string line = LineOf(record);
    std::string bytes = line;
    FileMark now = MarkOfFile(path_);
    std::string change = FileChange(mark_, now);
    bool afresh = false;
    if (!change.empty()) {
        // Taken as Open takes a file: a CSV file without a header gets one,
        // one with another header is not mixed with these records.
        std::string existing = csv_ ? FirstLineOfFile(path_) : "";
        if (csv_ && existing.empty()) {
            bytes = header_ + bytes;
        } else if (csv_ && existing + "\n" != header_) {
            *error = path_ + " " + change + " and now holds records with other columns";
            return false;
        }
        afresh = !now.present || now.size == 0 || bytes.size() > line.size();
    }
    FileMark after;
    if (watch_ != nullptr) {
        watch_->AppendBegins();
    }
    bool written = AppendWhole(path_, bytes, &after, error);
    if (watch_ != nullptr) {
        watch_->AppendEnded(written);
    }
    if (!written) {
        // The file stays marked as it was: a change is found again next time.
        return false;
    }
    mark_ = after;
    recordBegin_ = mark_.size >= line.size() ? mark_.size - line.size() : 0;
    if (!change.empty()) {
        notice_ = "record file " + path_ + " " + change + " while the station ran: " +
                  (afresh ? std::string("started afresh") + (csv_ ? " with its header" : "") : "records go on in it");
    }
    return true;
}

std::string RecordLog::LineOf(const TryRecord& record) const {
    return csv_ ? CsvRecordLine(record, layout_) : JsonRecordLine(record);
}
