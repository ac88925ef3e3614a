// JSON Lines (nlohmann-json) and CSV records into ReportRecord, each field
// checked for its type before it is taken, so a wrong one skips its line
// with a message instead of ending the run.
#include "record_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "csv_rows.h"
#include "record_time.h"

namespace {
using Json = nlohmann::json;

const char BOM[] = "\xEF\xBB\xBF";

void Skip(RecordReading* reading, const std::string& name, int line, const std::string& why) {
    reading->problems.push_back(name + ":" + std::to_string(line) + ": " + why + "; line skipped");
    ++reading->linesSkipped;
}

// Room for `more` records, grown by at least half, so that many files do not
// move the records read before them again and again.
void Reserve(RecordReading* reading, size_t more) {
    std::vector<ReportRecord>& records = reading->records;
    if (records.capacity() < records.size() + more) {
        records.reserve(std::max(records.size() + more, records.capacity() + records.capacity() / 2));
    }
}

bool WholeNumber(const std::string& text, int* value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool Decimal(const std::string& text, double* value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) {
        return false;
    }
    *value = v;
    return true;
}

// The checks both formats share once the fields are taken: a time that
// reads, a known result, counts that make sense.
bool CheckRecord(ReportRecord* record, std::string* why) {
    if (!ParseUtcTime(record->time, false, &record->start)) {
        *why = "field `time` is not a UTC time (" + record->time + ")";
        return false;
    }
    if (record->round < 1 || record->tryNumber < 1) {
        *why = record->round < 1 ? "field `round` is below 1" : "field `try` is below 1";
        return false;
    }
    return true;
}

bool Result(const std::string& text, bool* passed, std::string* why) {
    if (text != "passed" && text != "failed") {
        *why = "field `result` is neither passed nor failed";
        return false;
    }
    *passed = text == "passed";
    return true;
}

// ---- JSON Lines

bool TakeString(const Json& object, const char* key, bool required, std::string* out, std::string* why) {
    auto found = object.find(key);
    if (found == object.end()) {
        if (required) {
            *why = std::string("field `") + key + "` is missing";
        }
        return !required;
    }
    if (!found->is_string()) {
        *why = std::string("field `") + key + "` is not text";
        return false;
    }
    *out = found->get_ref<const std::string&>();
    return true;
}

bool TakeInt(const Json& object, const char* key, bool required, int* out, std::string* why) {
    auto found = object.find(key);
    if (found == object.end()) {
        if (required) {
            *why = std::string("field `") + key + "` is missing";
        }
        return !required;
    }
    if (!found->is_number_integer() || found->get<long long>() < 0 || found->get<long long>() > INT_MAX) {
        *why = std::string("field `") + key + "` is not a whole number";
        return false;
    }
    *out = static_cast<int>(found->get<long long>());
    return true;
}

bool JsonRecord(const char* begin, const char* end, ReportRecord* record, std::string* why) {
    Json json = Json::parse(begin, end, nullptr, false);
    if (json.is_discarded()) {
        *why = "not a JSON record";
        return false;
    }
    if (!json.is_object()) {
        *why = "not a JSON object";
        return false;
    }
    std::string result;
    if (!TakeString(json, "time", true, &record->time, why) ||
        !TakeString(json, "station", true, &record->station, why) ||
        !TakeString(json, "port", true, &record->port, why) || !TakeInt(json, "round", true, &record->round, why) ||
        !TakeInt(json, "try", true, &record->tryNumber, why) || !TakeString(json, "result", true, &result, why) ||
        !Result(result, &record->passed, why) || !TakeString(json, "started_by", false, &record->startedBy, why) ||
        !TakeInt(json, "repeat", false, &record->repeat, why) || !TakeString(json, "unit", false, &record->unit, why)) {
        return false;
    }
    auto seconds = json.find("seconds");
    if (seconds == json.end() || !seconds->is_number() || seconds->get<double>() < 0) {
        *why = seconds == json.end() ? "field `seconds` is missing" : "field `seconds` is not a number of seconds";
        return false;
    }
    record->seconds = seconds->get<double>();
    auto adapter = json.find("adapter");
    if (adapter != json.end()) {
        if (!adapter->is_object()) {
            *why = "field `adapter` is not an object";
            return false;
        }
        if (!TakeString(*adapter, "serial", false, &record->adapterSerial, why)) {
            *why = "field `adapter.serial` is not text";
            return false;
        }
    }
    auto steps = json.find("steps");
    if (steps == json.end() || !steps->is_array()) {
        *why = steps == json.end() ? "field `steps` is missing" : "field `steps` is not a list";
        return false;
    }
    for (const Json& s : *steps) {
        ReportStep step;
        if (!s.is_object() || !TakeString(s, "tool", true, &step.tool, why) ||
            !TakeString(s, "outcome", true, &step.outcome, why) || !TakeInt(s, "blocks", false, &step.blocks, why) ||
            !TakeString(s, "reason", false, &step.reason, why)) {
            *why = "a step of field `steps`: " + (s.is_object() ? *why : std::string("not an object"));
            return false;
        }
        record->steps.push_back(step);
    }
    return CheckRecord(record, why);
}

void ReadJsonLines(const std::string& name, const std::string& text, RecordReading* reading) {
    size_t at = text.compare(0, 3, BOM) == 0 ? 3 : 0;
    Reserve(reading, std::count(text.begin(), text.end(), '\n') + 1);
    int lineNumber = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const char* begin = text.data() + at;
        const char* stop = text.data() + end;
        at = end + 1;
        ++lineNumber;
        if (stop > begin && stop[-1] == '\r') {
            --stop;
        }
        if (std::all_of(begin, stop, [](char c) { return c == ' ' || c == '\t'; })) {
            continue;
        }
        ReportRecord record;
        std::string why;
        if (!JsonRecord(begin, stop, &record, &why)) {
            Skip(reading, name, lineNumber, why);
            continue;
        }
        record.source = name + ":" + std::to_string(lineNumber);
        reading->records.push_back(std::move(record));
    }
}

// ---- CSV

// Where each column the report reads sits in the header; -1 where absent.
struct CsvColumns {
    int time = -1, station = -1, port = -1, round = -1, tryNumber = -1, result = -1, seconds = -1;
    int startedBy = -1, serial = -1, repeat = -1, unit = -1;
    size_t width = 0;  // fields in the header, and so in every row
    struct Step {
        int tool, outcome, blocks, reason;
    };
    std::vector<Step> steps;
};

bool ReadHeader(const std::vector<std::string>& header, CsvColumns* columns, std::string* why) {
    columns->width = header.size();
    std::map<std::string, int> at;
    for (size_t i = 0; i < header.size(); ++i) {
        at.emplace(header[i], static_cast<int>(i));
    }
    auto column = [&](const char* name) {
        auto found = at.find(name);
        return found == at.end() ? -1 : found->second;
    };
    const char* required[] = {"time", "station", "port", "round", "try", "result", "seconds"};
    for (const char* name : required) {
        if (column(name) < 0) {
            *why = std::string("not a record file: no column `") + name + "` in its first line";
            return false;
        }
    }
    columns->time = column("time");
    columns->station = column("station");
    columns->port = column("port");
    columns->round = column("round");
    columns->tryNumber = column("try");
    columns->result = column("result");
    columns->seconds = column("seconds");
    columns->startedBy = column("started_by");
    columns->serial = column("adapter_serial");
    columns->repeat = column("repeat");
    columns->unit = column("unit");
    for (int n = 1;; ++n) {
        std::string prefix = "step" + std::to_string(n) + "_";
        CsvColumns::Step step{column((prefix + "tool").c_str()), column((prefix + "outcome").c_str()),
                              column((prefix + "blocks").c_str()), column((prefix + "reason").c_str())};
        if (step.tool < 0) {
            break;
        }
        if (step.outcome < 0) {
            *why = "not a record file: column `" + prefix + "tool` without `" + prefix + "outcome`";
            return false;
        }
        columns->steps.push_back(step);
    }
    return true;
}

bool CsvRecord(const std::vector<std::string>& f, const CsvColumns& c, ReportRecord* record, std::string* why) {
    record->time = f[c.time];
    record->station = f[c.station];
    record->port = f[c.port];
    if (!WholeNumber(f[c.round], &record->round)) {
        *why = "field `round` is not a whole number";
        return false;
    }
    if (!WholeNumber(f[c.tryNumber], &record->tryNumber)) {
        *why = "field `try` is not a whole number";
        return false;
    }
    if (!Result(f[c.result], &record->passed, why)) {
        return false;
    }
    if (!Decimal(f[c.seconds], &record->seconds)) {
        *why = "field `seconds` is not a number of seconds";
        return false;
    }
    if (c.startedBy >= 0) {
        record->startedBy = f[c.startedBy];
    }
    if (c.serial >= 0) {
        record->adapterSerial = f[c.serial];
    }
    if (c.unit >= 0) {
        record->unit = f[c.unit];
    }
    if (c.repeat >= 0 && !f[c.repeat].empty() && !WholeNumber(f[c.repeat], &record->repeat)) {
        *why = "field `repeat` is not a whole number";
        return false;
    }
    for (size_t n = 0; n < c.steps.size(); ++n) {
        const CsvColumns::Step& s = c.steps[n];
        ReportStep step;
        step.tool = f[s.tool];
        step.outcome = f[s.outcome];
        if (step.tool.empty() && step.outcome.empty()) {
            continue;
        }
        std::string blocks = s.blocks >= 0 ? f[s.blocks] : "";
        if (!blocks.empty() && !WholeNumber(blocks, &step.blocks)) {
            *why = "field `step" + std::to_string(n + 1) + "_blocks` is not a whole number";
            return false;
        }
        step.reason = s.reason >= 0 ? f[s.reason] : "";
        record->steps.push_back(step);
    }
    return CheckRecord(record, why);
}

void ReadCsv(const std::string& name, const std::string& text, RecordReading* reading) {
    CsvCursor cursor;
    Reserve(reading, std::count(text.begin(), text.end(), '\n'));
    if (text.compare(0, 3, BOM) == 0) {
        cursor.at = 3;
    }
    std::vector<std::string> fields;
    std::string problem;
    int line = 0;
    bool haveHeader = false;
    CsvColumns columns;
    while (NextCsvRow(text, &cursor, &fields, &line, &problem)) {
        if (!problem.empty()) {
            if (!haveHeader) {
                reading->problems.push_back(name + ":" + std::to_string(line) + ": " + problem +
                                            "; not a record file, skipped");
                ++reading->filesUnread;
                return;
            }
            Skip(reading, name, line, problem);
            continue;
        }
        if (fields.size() == 1 && fields[0].find_first_not_of(" \t\r") == std::string::npos) {
            continue;  // a blank line
        }
        if (!haveHeader) {
            std::string why;
            if (!ReadHeader(fields, &columns, &why)) {
                reading->problems.push_back(name + ":" + std::to_string(line) + ": " + why + "; file skipped");
                ++reading->filesUnread;
                return;
            }
            haveHeader = true;
            continue;
        }
        ReportRecord record;
        std::string why;
        if (fields.size() != columns.width) {
            Skip(reading, name, line,
                 std::to_string(fields.size()) + " fields where the header has " + std::to_string(columns.width));
            continue;
        }
        if (!CsvRecord(fields, columns, &record, &why)) {
            Skip(reading, name, line, why);
            continue;
        }
        record.source = name + ":" + std::to_string(line);
        reading->records.push_back(std::move(record));
    }
    ++reading->filesRead;
}

// The first line that is not blank, after a byte-order mark, begins with "{".
bool LooksLikeJsonLines(const std::string& text) {
    size_t at = text.compare(0, 3, BOM) == 0 ? 3 : 0;
    at = text.find_first_not_of(" \t\r\n", at);
    return at != std::string::npos && text[at] == '{';
}
}  // namespace

void ReadRecordText(const std::string& name, const std::string& text, RecordReading* reading) {
    if (LooksLikeJsonLines(text)) {
        ReadJsonLines(name, text, reading);
        ++reading->filesRead;
    } else {
        ReadCsv(name, text, reading);
    }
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
