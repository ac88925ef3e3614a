// One JSON object a line: {"refused": reason, "id": the log line's id,
// "record": the record as a log line holds it}.
#include "refused_records.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "files.h"

namespace {
// Nests the record as a JSON object rather than a string by parsing its own JSON; the replace
// handler swaps bytes that are not valid UTF-8 instead of throwing, so every record can be kept.
std::string Line(const RefusedRecord& record) {
    nlohmann::json line;
    line["refused"] = record.reason;
    line["id"] = record.row.id;
    line["record"] = nlohmann::json::parse(RecordRowJson(record.row));
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseLine(const std::string& text, RefusedRecord* record, std::string* why) {
    // Parsing without exceptions yields a discarded value on bad text, which the object test below
    // turns away like any other line that is no kept record.
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains("record") || !line["id"].is_string() || !line["refused"].is_string()) {
        *why = "not a kept record";
        return false;
    }
    if (!ParseJsonRecord(line["record"].dump(), &record->row, why)) {
        return false;
    }
    // The line's own "id" wins over whatever the nested record holds.
    record->row.id = line["id"].get<std::string>();
    record->reason = line["refused"].get<std::string>();
    return true;
}
}  // namespace

bool RefusedRecords::Add(const std::vector<RefusedRecord>& records, std::string* error) {
    std::string bytes;
    for (const RefusedRecord& record : records) {
        bytes += Line(record);
    }
    FileMark after;
    // An empty batch touches no file; otherwise every line goes in one append.
    return bytes.empty() || AppendWhole(path_, bytes, &after, error);
}

bool RefusedRecords::Load(std::vector<RefusedRecord>* records, std::vector<std::string>* unreadable,
                          std::string* error) {
    records->clear();
    unreadable->clear();
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // No file means no records; a file that is there but cannot be opened is an error.
        if (MarkOfFile(path_).present) {
            *error = path_ + ": cannot be read";
            return false;
        }
        return true;
    }
    std::string text;
    while (std::getline(in, text)) {
        // Blank lines are passed over here and in Count alike, so the two agree.
        if (text.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        RefusedRecord record;
        std::string why;
        if (ParseLine(text, &record, &why)) {
            records->push_back(record);
        } else {
            // Kept as text so that Replace writes it back unchanged.
            unreadable->push_back(text);
        }
    }
    return true;
}

bool RefusedRecords::Replace(const std::vector<RefusedRecord>& records, const std::vector<std::string>& unreadable,
                             std::string* error) {
    if (records.empty() && unreadable.empty()) {
        // A failed removal is an error only while the file is still there.
        if (std::remove(path_.c_str()) != 0 && MarkOfFile(path_).present) {
            *error = path_ + ": cannot be removed";
            return false;
        }
        return true;
    }
    std::string bytes;
    // Unreadable lines go first, then the records.
    for (const std::string& line : unreadable) {
        bytes += line + "\n";
    }
    for (const RefusedRecord& record : records) {
        bytes += Line(record);
    }
    return ReplaceFileWhole(path_, bytes, error);
}

long long RefusedRecords::Count() const {
    std::ifstream in(path_, std::ios::binary);
    long long count = 0;
    std::string line;
    // A missing file leaves the stream failed, giving 0; unreadable lines are counted too.
    while (std::getline(in, line)) {
        count += line.find_first_not_of(" \t\r") == std::string::npos ? 0 : 1;
    }
    return count;
}
