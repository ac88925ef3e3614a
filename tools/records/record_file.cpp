// Reading record files line by line, in the form the one rule decides.
#include "record_file.h"

#include <fstream>

#include "record_json.h"

namespace {
const char BOM[] = "\xEF\xBB\xBF";

bool EndsWithCsv(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return end == ".csv";
}
}  // namespace

LogFormat DecideLogFormat(const std::string& name, const std::string& firstLine) {
    if (!firstLine.empty()) {
        return firstLine[0] == '{' ? LogFormat::JSON_LINES : LogFormat::CSV;
    }
    return EndsWithCsv(name) ? LogFormat::CSV : LogFormat::JSON_LINES;
}

bool IsBlankLine(const char* begin, const char* end) {
    for (const char* c = begin; c != end; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r') {
            return false;
        }
    }
    return true;
}

std::string FirstLineOf(const std::string& text) {
    size_t at = text.compare(0, 3, BOM) == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (!IsBlankLine(text.data() + at, text.data() + end)) {
            size_t stop = end;
            while (stop > at && text[stop - 1] == '\r') {
                --stop;
            }
            size_t from = text.find_first_not_of(" \t", at);
            return text.substr(from, stop - from);
        }
        at = end + 1;
    }
    return "";
}

std::string FirstLineOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::string line;
    // Up to the first line that is not blank: the header, or a record.
    while (std::getline(in, line)) {
        text += line + "\n";
        if (!IsBlankLine(line.data() + (line.compare(0, 3, BOM) == 0 ? 3 : 0), line.data() + line.size())) {
            break;
        }
    }
    return FirstLineOf(text);
}

bool ReadRecordLines(const std::string& name, const std::string& text, const RecordFileEvents& events, int* whyLine,
                     std::string* why) {
    const bool csv = DecideLogFormat(name, FirstLineOf(text)) == LogFormat::CSV;
    bool haveHeader = false;
    CsvLayout layout;
    size_t at = text.compare(0, 3, BOM) == 0 ? 3 : 0;
    int number = 0;
    std::string line;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const char* begin = text.data() + at;
        const char* stop = text.data() + end;
        at = end + 1;
        ++number;
        if (stop > begin && stop[-1] == '\r') {
            --stop;
        }
        if (IsBlankLine(begin, stop)) {
            continue;
        }
        Record record;
        std::string problem;
        if (!csv) {
            if (ParseJsonRecord(begin, stop, &record, &problem)) {
                events.record(number, std::move(record));
            } else {
                events.damaged(number, problem);
            }
            continue;
        }
        line.assign(begin, stop);
        if (!haveHeader) {
            if (!ReadCsvHeader(line, &layout, why)) {
                *whyLine = number;
                return false;
            }
            haveHeader = true;
        } else if (ParseCsvRecord(layout, line, &record, &problem)) {
            events.record(number, std::move(record));
        } else {
            events.damaged(number, problem);
        }
    }
    return true;
}
