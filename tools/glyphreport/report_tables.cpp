// The report's tables, their rows from the counts, and their CSV files.
#include "report_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {
std::string Num(long value) {
    return std::to_string(value);
}

// One decimal, as the other tables show times: 12.34 becomes "12.3".
std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Gives the tool of the step FailingStep picks, or empty when there is none.
std::string StepOf(const ReportTry& record) {
    const ReportStep* step = FailingStep(record);
    return step != nullptr ? step->tool : "";
}

// Falls back in order: the step's reason, else its outcome. With no failing step, a passed try
// gets an empty cell and a failed one an explicit phrase.
std::string ReasonOf(const ReportTry& record) {
    const ReportStep* step = FailingStep(record);
    if (step == nullptr) {
        return record.passed ? "" : "no failing step recorded";
    }
    return step->reason.empty() ? step->outcome : step->reason;
}

// The cells follow TALLY_HEADER's order. Final yield is divided by passed + failed, so boards with
// neither count stay out of it.
std::vector<std::string> TallyCells(const Tally& t) {
    return {Num(t.boards),
            Fraction(t.firstPassed, t.firstPassCounted),
            Num(t.firstPassed),
            Num(t.firstPassCounted),
            Fraction(t.passed, t.passed + t.failed),
            Num(t.passed),
            Num(t.failed)};
}

const std::vector<std::string> TALLY_HEADER = {"boards", "first_pass_yield", "first_passed", "first_pass_counted",
                                               "final_yield",  "passed",           "failed"};

// a is taken by value, so the copy is extended and returned, and the caller's vector is left
// alone.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Accepts an optional leading minus followed only by digits and dots. "-3.5" and "12" pass; "-"
// and "" do not.
bool NumberColumn(const std::string& cell) {
    if (cell.empty()) {
        return false;
    }
    size_t at = cell[0] == '-' ? 1 : 0;
    return at < cell.size() && cell.find_first_not_of("0123456789.", at) == std::string::npos;
}

// "+09:00": the tables' own offsets, which are not a formula.
bool OffsetCell(const std::string& cell) {
    // Needs exactly a sign, two digits, a colon and two digits. The first non-digit after the sign
    // must be the colon at position 3, and only digits may follow it.
    return cell.size() == 6 && (cell[0] == '+' || cell[0] == '-') && cell[3] == ':' &&
           cell.find_first_not_of("0123456789", 1) == 3 && cell.find_first_not_of("0123456789", 4) == std::string::npos;
}

// First the formula guard: "=SUM(A1)" becomes "'=SUM(A1)", while "-5" and "+09:00" stay as they
// are. Then quoting, only when the cell holds a comma, quote, CR or LF; inner quotes are doubled,
// so a"b becomes "a""b".
std::string CsvCell(const std::string& cell) {
    std::string text = cell;
    if (!text.empty() && std::strchr("=+-@", text[0]) != nullptr && !NumberColumn(text) && !OffsetCell(text)) {
        text = "'" + text;
    }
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
}  // namespace

// A whole of zero or less gives an empty cell instead of a division by zero. 1 of 3 gives
// "0.333333".
std::string Fraction(long part, long whole) {
    if (whole <= 0) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

ReportTable BoardsTable(const ReportNumbers& n) {
    ReportTable t{"boards",
                  {"station", "port", "unit", "adapter", "first_try", "utc_offset", "round", "tries", "result",
                   "first_try_result", "step", "reason", "seconds", "record"},
                  {}};
    const ReportZone& zone = n.clock.zone;
    t.rows.reserve(n.boards.size());
    // The first try supplies where and when the board started and its first result. The last try
    // supplies the adapter, final result, failing step and reason. utc_offset sits beside
    // first_try so the local time can be read back exactly.
    for (const Board& b : n.boards) {
        const ReportTry& first = b.First();
        const ReportTry& last = b.Last();
        t.rows.push_back({first.station, first.port, BoardUnit(b), last.adapterSerial, zone.ClockText(first.start),
                          ReportZone::OffsetText(zone.OffsetAt(first.start)), Num(first.round),
                          Num(static_cast<long>(b.tries.size())), ResultText(ResultOf(last)),
                          ResultText(ResultOf(first)), StepOf(last), ReasonOf(last), Seconds(b.Seconds()),
                          SourceText(last)});
    }
    return t;
}

ReportTable FailuresTable(const ReportNumbers& n) {
    ReportTable t{"failures", {"step", "pattern", "tries", "share", "cumulative_share", "example"}, {}};
    // running adds up tries in n.patterns' order. Patterns of 6 and 4 tries out of 20 failed tries
    // give cumulative shares of 0.300000, then 0.500000.
    long running = 0;
    for (const Pattern& p : n.patterns) {
        running += p.tries;
        t.rows.push_back({p.step, p.text, Num(p.tries), Fraction(p.tries, n.failedTries),
                          Fraction(running, n.failedTries), p.example});
    }
    return t;
}

ReportTable HoursTable(const ReportNumbers& n) {
    ReportTable t{"by_hour", Join({"hour", "utc_offset"}, TALLY_HEADER), {}};
    for (const HourRow& h : n.hours) {
        // Keeps the first 16 characters of the clock text as the hour's label, with the offset in
        // its own column.
        t.rows.push_back(Join({n.clock.zone.ClockText(h.start).substr(0, 16),
                               ReportZone::OffsetText(n.clock.zone.OffsetAt(h.start))},
                              TallyCells(h.tally)));
    }
    return t;
}

ReportTable ShiftsTable(const ReportNumbers& n) {
    ReportTable t{"by_shift", Join({"day", "shift"}, TALLY_HEADER), {}};
    for (const ShiftRow& s : n.shiftRows) {
        t.rows.push_back(Join({ReportZone::DayText(s.day), ShiftName(n.clock.shifts, s.shift)}, TallyCells(s.tally)));
    }
    return t;
}

ReportTable SlotsTable(const ReportNumbers& n) {
    ReportTable t{"slots", Join({"station", "port"}, TALLY_HEADER), {}};
    // The grid is indexed [station][port]. Cells with no boards are skipped, so only slots that
    // were used become rows.
    for (size_t s = 0; s < n.stations.size(); ++s) {
        for (size_t p = 0; p < n.ports.size(); ++p) {
            if (n.grid[s][p].boards > 0) {
                t.rows.push_back(Join({n.stations[s], n.ports[p]}, TallyCells(n.grid[s][p])));
            }
        }
    }
    return t;
}

ReportTable StepTimesTable(const ReportNumbers& n) {
    ReportTable t{"step_times",
                  {"step", "outcome", "tries", "minimum", "lower_quartile", "median", "upper_quartile", "maximum"},
                  {}};
    for (const StepTimes& s : n.stepTimes) {
        t.rows.push_back({s.step, s.passed ? "passed" : "failed", Num(s.tries), Seconds(s.minimum),
                          Seconds(s.lowerQuartile), Seconds(s.median), Seconds(s.upperQuartile), Seconds(s.maximum)});
    }
    return t;
}

std::string TableCsv(const ReportTable& table) {
    std::string text = "\xEF\xBB\xBF";
    auto line = [&text](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            text += (i > 0 ? "," : "") + CsvCell(cells[i]);
        }
        // CRLF ends every row, the last one too.
        text += "\r\n";
    };
    line(table.header);
    for (const auto& row : table.rows) {
        line(row);
    }
    return text;
}

bool WriteTables(const std::string& dir, const ReportNumbers& n, std::string* error) {
    std::error_code made;
    // The error_code overload reports failure through made instead of throwing. A folder that
    // already exists is not an error.
    std::filesystem::create_directories(dir, made);
    if (made) {
        *error = dir + ": " + made.message();
        return false;
    }
    // All six tables are built before any file is written. A failure stops at that file, and files
    // written before it remain.
    const ReportTable tables[] = {BoardsTable(n), FailuresTable(n), HoursTable(n),
                                  ShiftsTable(n), SlotsTable(n),    StepTimesTable(n)};
    for (const ReportTable& table : tables) {
        std::string path = dir + "/" + table.name + ".csv";
        std::string text = TableCsv(table);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // errno is captured right after the write, before fclose can change it. If fopen failed,
        // it holds fopen's error.
        int saved = errno;
        // fclose runs even after a failed write, so the file is always closed once opened. ok
        // needs both the write and the close to succeed.
        ok = f != nullptr && std::fclose(f) == 0 && ok;
        if (!ok) {
            *error = path + ": " + std::strerror(saved != 0 ? saved : errno);
            return false;
        }
    }
    return true;
}
