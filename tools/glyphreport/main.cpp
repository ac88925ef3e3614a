// glyphreport: the station's record files, or its database, into one HTML page and a short
// summary on standard output. Exit status 0 when the page was written from
// every file (and the database), 1 when a file or the database could not be read (the page holds the others) or
// the page could not be written, 2 for a usage error. Malformed lines are
// named on standard error and skipped; they do not change the status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "record_db.h"
#include "record_files.h"
#include "report_html.h"
#include "record_time.h"
#include "report_options.h"
#include "report_tables.h"
#include "report_text.h"

namespace {
const size_t PROBLEMS_SHOWN = 100;  // named one by one; the rest are counted

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int savedErrno = errno;
    bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        *error = path + ": " + std::strerror(written ? errno : savedErrno);
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    ReportOptions options;
    std::string message;
    int early = ParseReportOptions(argc, argv, &options, &message);
    if (early >= 0) {
        std::fputs(message.c_str(), early == 0 ? stdout : stderr);
        return early;
    }
    ReportCounter counter;
    RecordReading reading;
    reading.counter = &counter;
    for (const std::string& file : options.files) {
        ReadRecordFile(file, &reading);
    }
    bool databaseUnread = false;
    bool databasePartial = false;  // unread, but some of its records counted
    if (!options.database.empty()) {
        // The server sends only the period's boards and the stations asked
        // for; its records go to the count one by one as they arrive, as the
        // files' records do.
        RecordFilter filter;
        filter.since = options.filter.hasSince ? UtcText(options.filter.since) : "";
        filter.until = options.filter.hasUntil ? UtcText(options.filter.until) : "";
        filter.stations = options.filter.stations;
        filter.wholeBoards = true;
        unsigned long rows = 0;
        auto take = [&](Record&& record, std::string*) {
            // A row's place in what the query returned means nothing later:
            // name it by what finds it again in the table.
            record.source = "database: station " + record.station + ", port " + record.port + ", time " +
                            record.time + ", try " + std::to_string(record.tryNumber);
            counter.Add(record);
            ++rows;
            return true;
        };
        std::string error;
        if (ReadDatabaseRecords(options.database, filter, take, &error)) {
            std::printf("database: %lu record(s) read\n", rows);
        } else {
            // Rows counted before a read broke off stay counted (the count
            // keeps no record to take back): said here, and the status is 1.
            if (rows > 0) {
                std::fprintf(stderr, "glyphreport: the database was read only in part (%lu record(s) counted): %s\n",
                             rows, error.c_str());
                databasePartial = true;
            } else {
                std::fprintf(stderr, "glyphreport: the database was not read: %s\n", error.c_str());
            }
            databaseUnread = true;
        }
    }
    for (size_t i = 0; i < reading.problems.size() && i < PROBLEMS_SHOWN; ++i) {
        std::fprintf(stderr, "glyphreport: %s\n", reading.problems[i].c_str());
    }
    if (reading.problems.size() > PROBLEMS_SHOWN) {
        std::fprintf(stderr, "glyphreport: and %lu more problems\n",
                     static_cast<unsigned long>(reading.problems.size() - PROBLEMS_SHOWN));
    }
    ReportNumbers numbers = counter.Count(options.filter, options.clock);
    ReportSource source;
    source.files = options.files;
    source.database = !options.database.empty() && (!databaseUnread || databasePartial);
    source.linesSkipped = reading.linesSkipped;
    source.filters = options.filterText;
    source.unit = options.unit;
    std::string error;
    if (!WriteFile(options.output, ReportHtml(numbers, source), &error)) {
        std::fprintf(stderr, "glyphreport: cannot write the report: %s\n", error.c_str());
        return 1;
    }
    if (!options.tables.empty() && !WriteTables(options.tables, numbers, &error)) {
        std::fprintf(stderr, "glyphreport: cannot write the tables: %s\n", error.c_str());
        return 1;
    }
    std::string text = ReportText(numbers);
    if (!options.unit.empty()) {
        text += UnitText(numbers, options.unit);
    }
    if (reading.linesSkipped > 0) {
        text += "lines skipped: " + std::to_string(reading.linesSkipped) + " (named on standard error)\n";
    }
    if (reading.filesUnread > 0) {
        text += "files not read: " + std::to_string(reading.filesUnread) + " (named on standard error)\n";
    }
    if (databasePartial) {
        text += "database read only in part (named on standard error)\n";
    } else if (databaseUnread) {
        text += "database not read (named on standard error)\n";
    }
    text += "report: " + options.output + "\n";
    if (!options.tables.empty()) {
        text += "tables: " + options.tables + "\n";
    }
    std::fputs(text.c_str(), stdout);
    return reading.filesUnread > 0 || databaseUnread ? 1 : 0;
}
