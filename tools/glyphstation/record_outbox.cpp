// Reading the log file from a byte offset, record by record, and keeping the
// offset sent. A line counts only once it has its line end: the station
// appends each record whole, so a line without one is still being written.
#include "record_outbox.h"

#include <fstream>
#include <sstream>

#include "station_system.h"
#include "record_file.h"

namespace {
// Read in pieces so that a long backlog never sits in memory whole.
constexpr size_t PIECE = 1 << 20;

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

std::string WithoutLineEnd(const std::string& text, size_t start, size_t end) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}
}  // namespace

Outbox::Outbox(std::string logPath) : logPath_(std::move(logPath)) {}

// The log's form, once it holds a whole line; a CSV log's first line that
// is not blank names its columns (a byte-order mark before it does not count).
bool Outbox::ReadHeader(std::string* error) {
    if (haveHeader_ || (formatKnown_ && !csv_)) {
        return true;
    }
    std::ifstream in(logPath_, std::ios::binary);
    if (!in) {
        *error = logPath_ + ": cannot be read";
        return false;
    }
    std::string line;
    long long at = 0;
    while (std::getline(in, line)) {
        if (in.eof()) {
            return true;  // not yet whole: no header, no records
        }
        at += static_cast<long long>(line.size()) + 1;
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        if (!Blank(line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            formatKnown_ = true;
            csv_ = DecideLogFormat(logPath_, FirstLineOf(line)) == LogFormat::CSV;
            if (!csv_) {
                return true;
            }
            std::string why;
            if (!ReadCsvHeader(line, &header_, &why)) {
                *error = logPath_ + ": " + why;
                return false;
            }
            haveHeader_ = true;
            headerEnd_ = at;
            return true;
        }
    }
    return true;
}

bool Outbox::Read(long long offset, size_t limit, OutboxRead* read, std::string* error) {
    *read = OutboxRead();
    read->end = offset;
    if (!ReadHeader(error)) {
        return false;
    }
    if (!formatKnown_) {
        return true;
    }
    if (csv_ && offset < headerEnd_) {
        offset = read->end = headerEnd_;
    }
    std::ifstream in(logPath_, std::ios::binary);
    if (!in) {
        *error = logPath_ + ": cannot be read";
        return false;
    }
    in.seekg(offset);
    std::string text;
    long long textStart = offset;
    size_t start = 0;
    while (read->records.size() < limit) {
        // One line is one record: no quote runs on past its end.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // Keep the unfinished part, read the next piece after it.
            text.erase(0, start);
            textStart += static_cast<long long>(start);
            start = 0;
            std::string piece(PIECE, '\0');
            in.read(&piece[0], static_cast<std::streamsize>(piece.size()));
            std::streamsize got = in.gcount();
            if (got <= 0) {
                break;
            }
            text.append(piece.data(), static_cast<size_t>(got));
            continue;
        }
        std::string line = WithoutLineEnd(text, start, end);
        long long lineStart = textStart + static_cast<long long>(start);
        start = end + 1;
        read->end = textStart + static_cast<long long>(start);
        read->lastStart = lineStart;
        read->lastId = RecordLineId(line);
        if (Blank(line)) {
            continue;
        }
        OutboxRecord record;
        std::string why;
        bool ok = csv_ ? ParseCsvRecord(header_, line, &record.row, &why) : ParseJsonRecord(line, &record.row, &why);
        record.row.id = read->lastId;
        if (!ok) {
            read->notRecords.push_back(logPath_ + " byte " + std::to_string(lineStart) + ": " + why);
            continue;
        }
        read->records.push_back(record);
    }
    return true;
}

long long Outbox::CountFrom(long long offset) {
    std::string error;
    if (!ReadHeader(&error) || !formatKnown_) {
        return 0;
    }
    std::ifstream in(logPath_, std::ios::binary);
    in.seekg(csv_ && offset < headerEnd_ ? headerEnd_ : offset);
    // Whole non-blank lines, counted without reading them as records: the
    // count is asked for often, the reading happens once per record.
    long long count = 0;
    bool blank = true;
    std::string piece(PIECE, '\0');
    while (in.read(&piece[0], static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            char c = piece[static_cast<size_t>(i)];
            if (c == '\n') {
                count += blank ? 0 : 1;
                blank = true;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                blank = false;
            }
        }
    }
    return count;
}

long long Outbox::LoadProgress(std::string* note) {
    note->clear();
    std::ifstream in(ProgressPath(), std::ios::binary);
    if (!in) {
        return 0;
    }
    std::string word;
    std::string startWord;
    long long offset = -1;
    long long start = -1;
    std::string lastId;
    in >> word >> offset >> startWord >> start >> lastId;
    if (word != "offset" || startWord != "start" || start < 0 || offset <= start || offset - start > (1 << 24) ||
        lastId.size() != 64) {
        *note = ProgressPath() + " is not a progress file: sending the whole log again";
        return 0;
    }
    // The line just before the offset must be the one sent last, else the
    // log is not the one the progress belongs to.
    if (Holds(start, offset, lastId)) {
        return offset;
    }
    *note = logPath_ + " does not hold the line " + ProgressPath() +
            " names as sent last (a new or cut log?): sending the whole log again";
    return 0;
}

bool Outbox::Holds(long long start, long long end, const std::string& id) {
    if (end <= start || end - start > (1 << 24)) {
        return false;
    }
    std::ifstream log(logPath_, std::ios::binary);
    std::string text(static_cast<size_t>(end - start), '\0');
    log.seekg(start);
    log.read(&text[0], static_cast<std::streamsize>(text.size()));
    return log.gcount() == static_cast<std::streamsize>(text.size()) && text.back() == '\n' &&
           RecordLineId(WithoutLineEnd(text, 0, text.size() - 1)) == id;
}

bool Outbox::SaveProgress(const OutboxRead& read, std::string* error) {
    std::ostringstream text;
    text << "offset " << read.end << "\nstart " << read.lastStart << "\n" << read.lastId << "\n";
    return ReplaceFileWhole(ProgressPath(), text.str(), error);
}
