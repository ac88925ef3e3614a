// Reading the log file from a byte offset, record by record, and keeping the
// offset sent. A line counts only once it has its line end: the station
// appends each record whole, so a line without one is still being written.
#include "record_outbox.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "files.h"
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

bool Outbox::Open(std::string* error) {
    return file_.IsOpen() || file_.Open(logPath_, error);
}

bool Outbox::Reopen(std::string* error) {
    file_.Close();
    header_ = CsvLayout();
    formatKnown_ = false;
    haveHeader_ = false;
    csv_ = false;
    headerEnd_ = 0;
    return file_.Open(logPath_, error);
}

// The log's form, once it holds a whole line; a CSV log's first line that
// is not blank names its columns (a byte-order mark before it does not count).
bool Outbox::ReadHeader(std::string* error) {
    if (haveHeader_ || (formatKnown_ && !csv_)) {
        return true;
    }
    if (!Open(error)) {
        return false;
    }
    std::string text;
    char piece[4096];
    for (long long at = 0;;) {
        long long got = file_.ReadAt(at, piece, sizeof piece);
        if (got < 0) {
            *error = logPath_ + ": cannot be read";
            return false;
        }
        text.append(piece, static_cast<size_t>(got));
        at += got;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = WithoutLineEnd(text, start, end);
            if (start == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                line.erase(0, 3);
            }
            if (!Blank(line)) {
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
                headerEnd_ = static_cast<long long>(end + 1);
                return true;
            }
        }
        if (got == 0 || text.size() > (1 << 20)) {
            return true;  // not yet whole: no header, no records
        }
    }
}

bool Outbox::Read(long long offset, size_t limit, OutboxRead* read, std::string* error, long long upTo) {
    *read = OutboxRead();
    read->end = offset;
    if (!Open(error) || !ReadHeader(error)) {
        return false;
    }
    if (!formatKnown_) {
        return true;
    }
    if (csv_ && offset < headerEnd_) {
        offset = read->end = headerEnd_;
    }
    long long at = offset;  // the next byte to read from the file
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
            size_t want = upTo < 0 ? PIECE : static_cast<size_t>(std::min<long long>(PIECE, std::max(0LL, upTo - at)));
            if (want == 0) {
                break;
            }
            std::string piece(want, '\0');
            long long got = file_.ReadAt(at, &piece[0], piece.size());
            if (got < 0) {
                *error = logPath_ + ": cannot be read";
                return false;
            }
            if (got == 0) {
                break;
            }
            at += got;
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
        ++read->lines;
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

long long Outbox::CountOn(long long* countedTo) {
    std::string error;
    if (!Open(&error) || !ReadHeader(&error) || !formatKnown_) {
        return 0;
    }
    long long at = csv_ && *countedTo < headerEnd_ ? headerEnd_ : *countedTo;
    // Whole non-blank lines, counted without reading them as records: the
    // count is asked for often, the reading happens once per record.
    long long count = 0;
    bool blank = true;
    std::string piece(PIECE, '\0');
    for (;;) {
        long long got = file_.ReadAt(at, &piece[0], piece.size());
        if (got <= 0) {
            break;
        }
        for (long long i = 0; i < got; ++i) {
            char c = piece[static_cast<size_t>(i)];
            if (c == '\n') {
                count += blank ? 0 : 1;
                blank = true;
                *countedTo = at + i + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                blank = false;
            }
        }
        at += got;
    }
    return count;
}

LogFate Outbox::Fate(long long lastStart, long long offset, const std::string& lastId, long long countedTo) {
    FileMark open = file_.Mark();
    FileMark named = MarkOfFile(logPath_);
    if (!named.present || named.volume != open.volume || named.file != open.file) {
        return LogFate::REPLACED;
    }
    if (open.size < static_cast<unsigned long long>(std::max(offset, countedTo)) ||
        (!lastId.empty() && !Holds(lastStart, offset, lastId))) {
        return LogFate::CUT;
    }
    return LogFate::SAME;
}

long long Outbox::LoadProgress(std::string* note) {
    note->clear();
    // The progress belongs to the file the name leads to now.
    FileMark named = MarkOfFile(logPath_);
    FileMark open = file_.Mark();
    std::string error;
    if (file_.IsOpen() && (named.volume != open.volume || named.file != open.file)) {
        Reopen(&error);
    }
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
    std::string error;
    if (!Open(&error)) {
        return false;
    }
    std::string text(static_cast<size_t>(end - start), '\0');
    return file_.ReadAt(start, &text[0], text.size()) == static_cast<long long>(text.size()) && text.back() == '\n' &&
           RecordLineId(WithoutLineEnd(text, 0, text.size() - 1)) == id;
}

bool Outbox::SaveProgress(const OutboxRead& read, std::string* error) {
    std::ostringstream text;
    text << "offset " << read.end << "\nstart " << read.lastStart << "\n" << read.lastId << "\n";
    return ReplaceFileWhole(ProgressPath(), text.str(), error);
}
