// glyphreport's options (CLI11), the filters' times and the report's clock.
#include "report_options.h"

#include <CLI/CLI.hpp>

#include "record_time.h"

namespace {
// A filter time on the report's clock unless it names its offset: a date
// alone means its midnight, or for --until the end of that day, so that
// "--since 2026-12-01 --until 2026-12-01" is that day.
bool FilterTime(const std::string& text, bool until, const ReportZone& zone, int64_t* seconds) {
    // The parser sets dateOnly, and it is the only way to tell a bare date from a date with a
    // time. That decides whether --until is moved to the end of the day.
    bool dateOnly = false;
    if (!ParseUtcTime(text, true, seconds, &dateOnly)) {
        return false;
    }
    // Only --until given as a bare date gets 86400 seconds added, so its bound becomes the next
    // midnight. Because --until is exclusive ("before"), this keeps the whole named day in the
    // report.
    if (until && dateOnly) {
        *seconds += 86400;
    }
    // The search for Z, + or - starts after the first ten characters, which are the date part.
    // This keeps the date's own hyphens from counting as a minus offset, while "T08:00+09:00" or a
    // trailing Z does count.
    bool ownOffset = text.size() > 10 && text.find_first_of("Z+-", 10) != std::string::npos;
    // A time with no offset of its own is taken as a wall-clock reading on the --tz clock, and the
    // zone's FromLocal turns it into the seconds the filter compares.
    if (!ownOffset) {
        *seconds = zone.FromLocal(*seconds);
    }
    return true;
}
}  // namespace

// The steps run in order: CLI parse, input check, zone, shifts, then the time filters. The filters
// come last because FilterTime converts through the zone loaded just before them.
int ParseReportOptions(int argc, char** argv, ReportOptions* options, std::string* message) {
    CLI::App app{
        "glyphreport: reads the station's record files (JSON Lines or CSV, from one station or several), or the "
        "records' database, and writes "
        "one HTML page with the yield, the rate, the failures and their reasons, the slots, the times and the "
        "failed boards; a short summary of the same numbers goes to standard output.",
        "glyphreport"};
    // The text of --since, --until, --tz and --shifts is only collected during parsing. It is
    // converted afterwards, once the zone is known.
    std::string since;
    std::string until;
    std::string zone = "UTC";
    std::string shifts;
    app.add_option("FILE", options->files, "record files of glyphstation --log");
    app.add_option("--db", options->database,
                   "the records' database (an ODBC connection string or DSN, as glyphstation --db takes it), read "
                   "beside any files");
    app.add_option("-o,--output", options->output, "the HTML page to write (default glyphreport.html)");
    app.add_option("--since", since,
                   "boards whose first try began at or after this time, on the --tz clock unless it gives "
                   "its offset (2026-12-01, 2026-12-01T08:00, 2026-12-01T08:00+09:00)");
    app.add_option("--until", until,
                   "boards whose first try began before this time, as --since; a date alone: to its end");
    app.add_option("--tz", zone,
                   "the time zone of every time, hour, day and shift in the page, the summary and the tables: "
                   "a zone name such as Asia/Tokyo or Europe/Berlin (default UTC)");
    app.add_option("--shifts", shifts,
                   "the local times the shifts begin, such as 06:00,14:00,22:00: the yield by shift");
    app.add_option("--tables", options->tables,
                   "a folder to write the page's tables into as CSV files (boards.csv, failures.csv, by_hour.csv, "
                   "...), for a spreadsheet");
    app.add_option("--unit", options->unit,
                   "a board's own serial: every try of that board, on standard output and in the page");
    // One name for each --station, so that the files after it stay files.
    app.add_option("--station", options->filter.stations, "only this station (host name); may be given again")
        ->allow_extra_args(false);
    // CLI11 throws CallForHelp for --help. The help text goes back through *message with status 0,
    // and the caller prints it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        *message = std::string("glyphreport: ") + e.what() + "\n" + "Run with --help for more information.\n";
        return 2;
    }
    // At least one source is needed; files and --db may also be given together.
    if (options->files.empty() && options->database.empty()) {
        *message = "glyphreport: name record files, or the database with --db\nRun with --help for more information.\n";
        return 2;
    }
    std::string error;
    if (!options->clock.zone.Load(zone, &error)) {
        *message = "glyphreport: --tz " + error + "\n";
        return 2;
    }
    // An empty --shifts leaves clock.shifts untouched. A list that ParseShifts rejects ends
    // parsing with status 2.
    if (!shifts.empty() && !ParseShifts(shifts, &options->clock.shifts)) {
        *message = "glyphreport: --shifts " + shifts +
                   ": not a list of different times of day (HH:MM, comma between: 06:00,14:00,22:00)\n";
        return 2;
    }
    // Filter descriptions are gathered in a fixed order (since, until, then each station) for
    // filterText.
    std::vector<std::string> filters;
    if (!since.empty()) {
        if (!FilterTime(since, false, options->clock.zone, &options->filter.since)) {
            *message = "glyphreport: --since " + since + ": not a date or time (2026-12-01, 2026-12-01T08:00)\n";
            return 2;
        }
        // The has flags tell an absent bound from one that happens to equal zero seconds.
        options->filter.hasSince = true;
        filters.push_back("since " + since);
    }
    if (!until.empty()) {
        if (!FilterTime(until, true, options->clock.zone, &options->filter.until)) {
            *message = "glyphreport: --until " + until + ": not a date or time (2026-12-01, 2026-12-01T08:00)\n";
            return 2;
        }
        options->filter.hasUntil = true;
        filters.push_back("until " + until);
    }
    // Each repeated --station adds its own entry.
    for (const std::string& station : options->filter.stations) {
        filters.push_back("station " + station);
    }
    // Entries are joined with ", ", for example "since 2026-12-01, station a, station b"; with no
    // filters, filterText stays empty.
    for (size_t i = 0; i < filters.size(); ++i) {
        options->filterText += (i > 0 ? ", " : "") + filters[i];
    }
    return -1;
}
