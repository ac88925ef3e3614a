// Record lines read into rows (nlohmann-json for JSON Lines, the writer's own
// field reader for CSV) and rows written back as JSON Lines lines; a record's
// id is the SHA-256 of its line.
#include "record_rows.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "image_identity.h"
#include "try_record.h"

namespace {
using Json = nlohmann::json;

// Whole numbers the record holds; a text such as "3" or 3.0 is no record's.
bool TakeInt(const Json& object, const char* name, int* value, std::string* error) {
    // Looks the name up once. A missing member, or any value not stored as a JSON integer (a
    // string, a float such as 3.0, null), fails with the member's name in *error and leaves *value
    // untouched.
    auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer()) {
        *error = std::string("no whole number \"") + name + "\"";
        return false;
    }
    *value = found->get<int>();
    return true;
}

// Like TakeInt, but for strings: only a JSON string is taken, so a number or null under the name
// fails.
bool TakeText(const Json& object, const char* name, std::string* value, std::string* error) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        *error = std::string("no text \"") + name + "\"";
        return false;
    }
    *value = found->get<std::string>();
    return true;
}

// A CSV number field: all of it a number.
bool WholeNumber(const std::string& text, int* value) {
    // An empty field fails rather than reading as zero. The ten-character cap turns away longer
    // digit strings before strtol sees them.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    char* end = nullptr;
    // Base 10 only. end must reach the terminator, so "12a" or "1.5" fail where strtol stops at
    // the first character it cannot use.
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

// Takes any form strtod reads when it uses the whole text. isfinite then turns away "inf" and
// "nan", which strtod itself accepts.
bool Decimal(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
}
}  // namespace

// The id depends on every byte of the line, so the same record with other spacing or member order
// gets another id. The line end must not be included.
std::string RecordLineId(const std::string& line) {
    return Sha256Hex(line.data(), line.size());
}

bool ParseUtcTime(const std::string& text, UtcTime* time) {
    UtcTime t;
    char zone = 0;
    int used = 0;
    // The text must be exactly 20 characters. %n is not counted in sscanf's return of 7, and it
    // must report all 20 characters consumed with 'Z' last. A numeric offset or fractional seconds
    // therefore fails.
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &zone, &used) != 7 ||
        zone != 'Z' || used != 20) {
        return false;
    }
    // Each part is checked only against its own range. A second of 60 is let through for a leap
    // second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60) {
        return false;
    }
    *time = t;
    return true;
}

// Zero-padded into the same fixed form ParseUtcTime reads, so a four-digit year round-trips
// through both.
std::string UtcTimeText(const UtcTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

bool ParseJsonRecord(const std::string& line, RecordRow* row, std::string* error) {
    // The third argument turns off exceptions. Malformed JSON gives a discarded value, which is
    // not an object, so it is reported like any other non-object line.
    Json json = Json::parse(line, nullptr, false);
    if (!json.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    RecordRow r;
    // Taken from the raw line, not from the parsed JSON, before any member is checked.
    r.id = RecordLineId(line);
    UtcTime time;
    // The && chain stops at the first missing or mistyped member, so *error names only that one.
    bool ok = TakeText(json, "time", &r.time, error) && TakeText(json, "station", &r.station, error) &&
              TakeInt(json, "round", &r.round, error) && TakeText(json, "port", &r.port, error) &&
              TakeText(json, "device", &r.device, error) && TakeInt(json, "try", &r.tryNumber, error) &&
              TakeText(json, "started_by", &r.startedBy, error) && TakeInt(json, "repeat", &r.repeat, error) &&
              TakeText(json, "result", &r.result, error) && TakeText(json, "part1_sha256", &r.part1Sha256, error) &&
              TakeText(json, "part2_sha256", &r.part2Sha256, error);
    if (!ok) {
        return false;
    }
    if (!ParseUtcTime(r.time, &time)) {
        *error = "\"time\" is not a UTC time";
        return false;
    }
    // "seconds" may be written as an integer or a decimal; either is read as a double.
    auto seconds = json.find("seconds");
    if (seconds == json.end() || !seconds->is_number()) {
        *error = "no number \"seconds\"";
        return false;
    }
    r.seconds = seconds->get<double>();
    auto adapter = json.find("adapter");
    if (adapter == json.end() || !adapter->is_object()) {
        *error = "no object \"adapter\"";
        return false;
    }
    ok = TakeText(*adapter, "vendor_id", &r.adapterVendorId, error) &&
         TakeText(*adapter, "product_id", &r.adapterProductId, error) &&
         TakeText(*adapter, "manufacturer", &r.adapterManufacturer, error) &&
         TakeText(*adapter, "product", &r.adapterProduct, error) &&
         TakeText(*adapter, "serial", &r.adapterSerial, error) &&
         TakeText(*adapter, "location", &r.adapterLocation, error);
    if (!ok) {
        return false;
    }
    // An absent or null latency leaves hasLatency false. Any other value must be a whole number,
    // or the record is refused.
    auto latency = adapter->find("latency_ms");
    if (latency != adapter->end() && !latency->is_null()) {
        if (!TakeInt(*adapter, "latency_ms", &r.adapterLatencyMs, error)) {
            return false;
        }
        r.hasLatency = true;
    }
    auto steps = json.find("steps");
    if (steps == json.end() || !steps->is_array()) {
        *error = "no list \"steps\"";
        return false;
    }
    // An empty list gives a row with no steps. The first bad step refuses the whole record, and
    // its error is prefixed with "a step: ".
    for (const Json& s : *steps) {
        RowStep step;
        if (!s.is_object() || !TakeText(s, "tool", &step.tool, error) ||
            !TakeText(s, "outcome", &step.outcome, error) || !TakeInt(s, "blocks", &step.blocks, error) ||
            !TakeText(s, "reason", &step.reason, error)) {
            *error = "a step: " + *error;
            return false;
        }
        r.steps.push_back(step);
    }
    *row = r;
    return true;
}

bool ParseCsvRecord(const std::vector<std::string>& header, const std::string& line, RecordRow* row,
                    std::string* error) {
    std::vector<std::string> fields = CsvLineFields(line);
    // Every line needs exactly as many fields as the header. For example, 20 fields under a
    // 21-column header fail, with both counts in *error.
    if (fields.size() != header.size()) {
        *error = std::to_string(fields.size()) + " fields under a header of " + std::to_string(header.size());
        return false;
    }
    std::map<std::string, std::string> named;
    for (size_t i = 0; i < header.size(); ++i) {
        // Columns are found by header name, so their order is free. When a name appears twice, the
        // later column's field wins.
        named[header[i]] = fields[i];
    }
    // A column that is present but empty yields an empty string; only a missing column fails.
    auto text = [&](const char* name, std::string* value) {
        auto found = named.find(name);
        if (found == named.end()) {
            *error = std::string("no column \"") + name + "\"";
            return false;
        }
        *value = found->second;
        return true;
    };
    auto number = [&](const char* name, int* value) {
        std::string field;
        if (!text(name, &field)) {
            return false;
        }
        if (!WholeNumber(field, value)) {
            *error = std::string("\"") + name + "\" is not a whole number";
            return false;
        }
        return true;
    };
    RecordRow r;
    r.id = RecordLineId(line);
    std::string seconds;
    bool ok = text("time", &r.time) && text("station", &r.station) && number("round", &r.round) &&
              text("port", &r.port) && text("device", &r.device) && number("try", &r.tryNumber) &&
              text("started_by", &r.startedBy) && number("repeat", &r.repeat) && text("result", &r.result) &&
              text("seconds", &seconds) && text("part1_sha256", &r.part1Sha256) &&
              text("part2_sha256", &r.part2Sha256) && text("adapter_vendor_id", &r.adapterVendorId) &&
              text("adapter_product_id", &r.adapterProductId) && text("adapter_manufacturer", &r.adapterManufacturer) &&
              text("adapter_product", &r.adapterProduct) && text("adapter_serial", &r.adapterSerial) &&
              text("adapter_location", &r.adapterLocation);
    if (!ok) {
        return false;
    }
    UtcTime time;
    if (!ParseUtcTime(r.time, &time)) {
        *error = "\"time\" is not a UTC time";
        return false;
    }
    if (!Decimal(seconds, &r.seconds)) {
        *error = "\"seconds\" is not a number";
        return false;
    }
    auto latency = named.find("adapter_latency_ms");
    // An empty latency field stands for null, as a null does in the JSON form.
    if (latency != named.end() && !latency->second.empty()) {
        if (!number("adapter_latency_ms", &r.adapterLatencyMs)) {
            return false;
        }
        r.hasLatency = true;
    }
    // Steps are the column groups step1_, step2_, ... read in order until the first n with no tool
    // column. With step1_ and step3_ columns, only step 1 is read. A step that has its tool column
    // but lacks any of the other three fails the record.
    for (int n = 1;; ++n) {
        std::string prefix = "step" + std::to_string(n) + "_";
        if (named.count(prefix + "tool") == 0) {
            break;
        }
        RowStep step;
        if (!text((prefix + "tool").c_str(), &step.tool) || !text((prefix + "outcome").c_str(), &step.outcome) ||
            !number((prefix + "blocks").c_str(), &step.blocks) || !text((prefix + "reason").c_str(), &step.reason)) {
            return false;
        }
        r.steps.push_back(step);
    }
    *row = r;
    return true;
}

std::string RecordRowJson(const RecordRow& row) {
    // ordered_json keeps insertion order, so members come out in the order set below, with the
    // adapter object after started_by.
    nlohmann::ordered_json json;
    json["time"] = row.time;
    json["station"] = row.station;
    json["round"] = row.round;
    json["port"] = row.port;
    json["device"] = row.device;
    json["try"] = row.tryNumber;
    json["started_by"] = row.startedBy;
    json["adapter"] = {{"vendor_id", row.adapterVendorId},
                       {"product_id", row.adapterProductId},
                       {"manufacturer", row.adapterManufacturer},
                       {"product", row.adapterProduct},
                       {"serial", row.adapterSerial},
                       {"location", row.adapterLocation}};
    // As the station writes it: null where the driver has no timer, or where
    // the record came from a station that did not read it.
    json["adapter"]["latency_ms"] = row.hasLatency ? nlohmann::ordered_json(row.adapterLatencyMs) : nullptr;
    json["repeat"] = row.repeat;
    json["result"] = row.result;
    json["seconds"] = row.seconds;
    json["part1_sha256"] = row.part1Sha256;
    json["part2_sha256"] = row.part2Sha256;
    json["steps"] = nlohmann::ordered_json::array();
    for (const RowStep& step : row.steps) {
        json["steps"].push_back(
            {{"tool", step.tool}, {"outcome", step.outcome}, {"blocks", step.blocks}, {"reason", step.reason}});
    }
    // dump(-1) writes one line with no indentation. The replace handler puts U+FFFD where a text
    // holds invalid UTF-8, instead of throwing. The row's id is not written.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
