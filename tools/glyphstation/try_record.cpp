// Records as JSON Lines (nlohmann-json) or CSV rows, appended through the
// system seam's one-write append.
#include "try_record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "record_rows.h"
#include "station_system.h"

namespace {
// Seconds with a tenth of a millisecond at most, so records stay readable.
double RoundedSeconds(double seconds) {
    return std::round(seconds * 10000.0) / 10000.0;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// The file's first line that is not blank, without its end and without the
// byte-order mark a spreadsheet may put before it; empty when the file holds
// no such line or is absent.
std::string FirstLine(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return "";
    }
    std::string line;
    int c;
    do {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
        }
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    } while (line.find_first_not_of(" \t") == std::string::npos && c != EOF);
    std::fclose(f);
    return line.find_first_not_of(" \t") == std::string::npos ? "" : line;
}

// The text an object holds under `key`; empty for anything else.
std::string TextAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return "";
    }
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The serial numbers of passed boards in a record file, with their counts.
std::map<std::string, int> PassesIn(const std::string& path, bool csv) {
    std::map<std::string, int> passes;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t serialColumn = 0;
    size_t resultColumn = 0;
    bool header = csv;
    while (std::getline(in, line)) {
        if (csv) {
            std::vector<std::string> fields = CsvLineFields(line);
            if (header) {
                if (line.find_first_not_of(" \t\r") == std::string::npos) {
                    continue;
                }
                header = false;
                for (size_t i = 0; i < fields.size(); ++i) {
                    serialColumn = fields[i] == "adapter_serial" ? i : serialColumn;
                    resultColumn = fields[i] == "result" ? i : resultColumn;
                }
            } else if (serialColumn > 0 && fields.size() > std::max(serialColumn, resultColumn) &&
                       fields[resultColumn] == "passed" && !fields[serialColumn].empty()) {
                ++passes[fields[serialColumn]];
            }
            continue;
        }
        // A line that is not JSON, or holds anything else where this
        // station writes a text, is no record of its own: passed over.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        auto adapter = record.is_object() ? record.find("adapter") : record.end();
        if (TextAt(record, "result") == "passed" && adapter != record.end()) {
            std::string serial = TextAt(*adapter, "serial");
            if (!serial.empty()) {
                ++passes[serial];
            }
        }
    }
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

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::vector<std::string> CsvLineFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r' || quoted) {
            fields.back() += c;
        }
    }
    return fields;
}

bool IsCsvLog(const std::string& path) {
    return EndsWith(path, ".csv");
}

std::string JsonRecordLine(const TryRecord& record) {
    // One writer of the line for the file, the held records and the
    // database's read-back: a record reads the same wherever it went.
    RecordRow row;
    row.time = record.time;
    row.station = record.station;
    row.round = record.round;
    row.port = record.port;
    row.device = record.device;
    row.tryNumber = record.tryNumber;
    row.startedBy = record.startedBy;
    row.adapterVendorId = record.adapter.vendorId;
    row.adapterProductId = record.adapter.productId;
    row.adapterManufacturer = record.adapter.manufacturer;
    row.adapterProduct = record.adapter.product;
    row.adapterSerial = record.adapter.serial;
    row.adapterLocation = record.adapter.location;
    row.hasLatency = record.adapter.latencyMs.has_value();
    row.adapterLatencyMs = record.adapter.latencyMs.value_or(0);
    row.repeat = record.repeat;
    row.result = record.passed ? "passed" : "failed";
    row.seconds = RoundedSeconds(record.seconds);
    row.part1Sha256 = record.part1Sha256;
    row.part2Sha256 = record.part2Sha256;
    for (const StepResult& step : record.steps) {
        row.steps.push_back({step.tool, OutcomeText(step.outcome), step.blocks, step.reason});
    }
    return RecordRowJson(row);
}

namespace {
// The column that came last; files begun before it keep their layout.
const char LATENCY_COLUMN[] = ",adapter_latency_ms";

std::string CsvHeaderWithout(int stepCount) {
    std::string line = "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256";
    for (int i = 1; i <= stepCount; ++i) {
        std::string n = "step" + std::to_string(i) + "_";
        line += "," + n + "tool," + n + "outcome," + n + "blocks," + n + "reason";
    }
    return line +
           ",started_by,adapter_vendor_id,adapter_product_id,adapter_manufacturer,adapter_product,adapter_serial,"
           "adapter_location,repeat";
}
}  // namespace

std::string CsvHeaderLine(int stepCount) {
    return CsvHeaderWithout(stepCount) + LATENCY_COLUMN + "\n";
}

std::string CsvRecordLine(const TryRecord& record, bool withLatency) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
    std::string line = CsvField(record.time) + "," + CsvField(record.station) + "," + std::to_string(record.round) +
                       "," + CsvField(record.port) + "," + CsvField(record.device) + "," +
                       std::to_string(record.tryNumber) + "," + (record.passed ? "passed" : "failed") + "," + seconds +
                       "," + record.part1Sha256 + "," + record.part2Sha256;
    for (const StepResult& step : record.steps) {
        line += "," + step.tool + "," + OutcomeText(step.outcome) + "," + std::to_string(step.blocks) + "," +
                CsvField(step.reason);
    }
    const PortIdentity& adapter = record.adapter;
    std::string latency = adapter.latencyMs ? std::to_string(*adapter.latencyMs) : "";  // empty: the driver has none
    return line + "," + record.startedBy + "," + CsvField(adapter.vendorId) + "," + CsvField(adapter.productId) + "," +
           CsvField(adapter.manufacturer) + "," + CsvField(adapter.product) + "," + CsvField(adapter.serial) + "," +
           CsvField(adapter.location) + "," + std::to_string(record.repeat) + (withLatency ? "," + latency : "") + "\n";
}

bool RecordLog::Open(const std::string& path, int stepCount, std::string* error) {
    csv_ = IsCsvLog(path);
    header_ = csv_ ? CsvHeaderLine(stepCount) : "";
    latencyColumn_ = true;
    if (csv_) {
        std::string existing = FirstLine(path);
        if (existing.empty()) {
            if (!AppendWhole(path, header_, &mark_, error)) {
                return false;
            }
        } else if (existing == CsvHeaderWithout(stepCount)) {
            // Begun before the latency column: its rows, and a header written
            // again should the file be started afresh, keep its layout.
            latencyColumn_ = false;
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
    earlierPasses_ = PassesIn(path, csv_);
    return true;
}

bool RecordLog::Append(const TryRecord& record, std::string* error) {
    notice_.clear();
    const std::string line = csv_ ? CsvRecordLine(record, latencyColumn_) : JsonRecordLine(record);
    std::string bytes = line;
    FileMark now = MarkOfFile(path_);
    std::string change = FileChange(mark_, now);
    bool afresh = false;
    if (!change.empty()) {
        // Taken as Open takes a file: a CSV file without a header gets one,
        // one with another header is not mixed with these records.
        std::string existing = csv_ ? FirstLine(path_) : "";
        if (csv_ && existing.empty()) {
            bytes = header_ + bytes;
        } else if (csv_ && existing + "\n" != header_) {
            *error = path_ + " " + change + " and now holds records with other columns";
            return false;
        }
        afresh = !now.present || now.size == 0 || bytes.size() > line.size();
    }
    FileMark after;
    if (!AppendWhole(path_, bytes, &after, error)) {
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
