// The one record reader over whatever the input says: a JSON Lines line, or
// a CSV header with a record line under it, and the whole text as a record
// file. A record it accepts must be written back as one line in each form,
// and that line must read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "record_csv.h"
#include "record_file.h"
#include "record_json.h"

namespace {
// A line as a writer made it: its only line end is its last byte.
void CheckOneLine(const std::string& line) {
    if (line.empty() || line.find('\n') != line.size() - 1) {
        std::abort();
    }
}

std::string WithoutEnd(const std::string& line) {
    return line.substr(0, line.size() - 1);
}

// A record read from anywhere, written in each form and read back: the same
// record, and the same bytes when written again.
void CheckWritesReadBack(const Record& record) {
    std::string json = JsonRecordLine(record);
    CheckOneLine(json);
    Record again;
    std::string why;
    if (!ParseJsonRecord(WithoutEnd(json), &again, &why) || JsonRecordLine(again) != json) {
        std::abort();
    }

    CsvLayout layout = CurrentCsvLayout(static_cast<int>(record.steps.size()));
    std::string csv = CsvRecordLine(record, layout);
    CheckOneLine(csv);
    Record fromCsv;
    if (!ParseCsvRecord(layout, WithoutEnd(csv), &fromCsv, &why) || CsvRecordLine(fromCsv, layout) != csv ||
        fromCsv.steps.size() != record.steps.size() || fromCsv.start != record.start) {
        std::abort();
    }
}

// The first line of the text and the rest after it.
std::string TakeLine(const std::string& text, size_t* at) {
    size_t end = text.find('\n', *at);
    if (end == std::string::npos) {
        end = text.size();
    }
    std::string line = text.substr(*at, end - *at);
    *at = end + 1;
    return line;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    size_t at = 0;
    std::string first = TakeLine(text, &at);
    if (!first.empty() && first[0] == '{') {
        Record record;
        if (ParseJsonRecord(first, &record, &why)) {
            CheckWritesReadBack(record);
        }
    } else {
        CsvLayout layout;
        if (ReadCsvHeader(first, &layout, &why)) {
            std::string line = at < text.size() ? TakeLine(text, &at) : std::string();
            Record record;
            if (ParseCsvRecord(layout, line, &record, &why)) {
                CheckWritesReadBack(record);
                // Under the file's own layout, a written line reads back.
                std::string csv = CsvRecordLine(record, layout);
                CheckOneLine(csv);
                Record again;
                if (!ParseCsvRecord(layout, WithoutEnd(csv), &again, &why) || CsvRecordLine(again, layout) != csv) {
                    std::abort();
                }
            }
        }
    }

    // The whole text as a file: lines told in order, each once at most.
    int last = 0;
    RecordFileEvents events;
    auto next = [&](int line) {
        if (line <= last) {
            std::abort();
        }
        last = line;
    };
    events.record = [&](int line, Record&& record) {
        next(line);
        CheckWritesReadBack(record);
    };
    events.damaged = [&](int line, const std::string& problem) {
        next(line);
        if (problem.empty()) {
            std::abort();
        }
    };
    int whyLine = 0;
    if (!ReadRecordLines("input", text, events, &whyLine, &why) && (why.empty() || whyLine < 1)) {
        std::abort();
    }
    return 0;
}
