// Reading record files line by line, in the form the one rule decides.
#include "record_file.h"

#include <cstring>
#include <fstream>

#include "record_json.h"

namespace {
const char BOM[] = "\xEF\xBB\xBF";

// Lowers only the ASCII capitals of the last four characters, so "LOG.CSV" is CSV, while a name
// under four characters, even "csv", is not.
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

// Only the first character of firstLine counts, so callers strip leading blanks first, as
// FirstLineOf and Take do. The name decides only for an all-blank text, so "x.csv" holding a line
// "{..." is read as JSON Lines.
LogFormat DecideLogFormat(const std::string& name, const std::string& firstLine) {
    if (!firstLine.empty()) {
        return firstLine[0] == '{' ? LogFormat::JSON_LINES : LogFormat::CSV;
    }
    return EndsWithCsv(name) ? LogFormat::CSV : LogFormat::JSON_LINES;
}

// An empty range is blank, and '\r' counts as a blank wherever it sits, so " \t\r" is blank.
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
            // Every trailing '\r' is cut, but not trailing spaces. `from` lands before `stop`,
            // since the line holds a byte that is none of space, tab or '\r'.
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
    // Reads only up to the first line that is not blank. A file that cannot be opened gives no
    // lines, and so an empty result.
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

RecordLineReader::RecordLineReader(const std::string& name, const RecordFileEvents& events)
    : name_(name), events_(events) {}

// Numbers every line, blank or not, so each line must pass through Take once and in file order for
// the numbers in events and *whyLine to match the file.
bool RecordLineReader::Take(const char** line, const char** lineEnd, int* number, bool* parse, int* whyLine,
                            std::string* why) {
    const char* begin = *line;
    const char* stop = *lineEnd;
    *number = ++number_;
    *parse = false;
    if (number_ == 1 && stop - begin >= 3 && std::memcmp(begin, BOM, 3) == 0) {
        begin += 3;
    }
    if (stop > begin && stop[-1] == '\r') {
        --stop;
    }
    if (IsBlankLine(begin, stop)) {
        return true;
    }
    if (!decided_) {
        // This is the file's first line that is not blank.
        const char* from = begin;
        while (*from == ' ' || *from == '\t') {
            ++from;
        }
        size_t to = static_cast<size_t>(stop - from);
        while (to > 0 && from[to - 1] == '\r') {
            --to;
        }
        csv_ = DecideLogFormat(name_, std::string(from, to)) == LogFormat::CSV;
        decided_ = true;
    }
    // In CSV the first line that is not blank is the header: it is read into layout_ and never
    // parsed as a record. A bad header ends the whole read, unlike a damaged record line.
    if (csv_ && !haveHeader_) {
        line_.assign(begin, stop);
        if (!ReadCsvHeader(line_, &layout_, why)) {
            *whyLine = number_;
            return false;
        }
        haveHeader_ = true;
        return true;
    }
    *line = begin;
    *lineEnd = stop;
    *parse = true;
    return true;
}

// Reads only csv_ and layout_, which Take sets before asking for any parse, so parallel calls
// write nothing shared. *record is cleared so that a failed parse leaves no fields of an earlier
// record.
bool RecordLineReader::Parse(const char* begin, const char* end, Record* record, std::string* why) const {
    *record = Record();
    if (!csv_) {
        return ParseJsonRecord(begin, end, record, why);
    }
    return ParseCsvRecord(layout_, std::string(begin, end), record, why);
}

bool RecordLineReader::Line(const char* begin, const char* stop, int* whyLine, std::string* why) {
    int number = 0;
    bool parse = false;
    if (!Take(&begin, &stop, &number, &parse, whyLine, why)) {
        return false;
    }
    if (!parse) {
        return true;
    }
    if (Parse(begin, stop, &record_, &problem_)) {
        events_.record(number, std::move(record_));
    } else {
        events_.damaged(number, problem_);
    }
    return true;
}

// Splits on '\n' only: "a\nb" gives lines "a" and "b", and "a\n" gives only "a". Only a refused
// CSV header stops it early, leaving the later lines unread.
bool ReadRecordLines(const std::string& name, const std::string& text, const RecordFileEvents& events, int* whyLine,
                     std::string* why) {
    RecordLineReader reader(name, events);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (!reader.Line(text.data() + at, text.data() + end, whyLine, why)) {
            return false;
        }
        at = end + 1;
    }
    return true;
}
