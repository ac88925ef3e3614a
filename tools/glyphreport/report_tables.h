// The report's tables as rows of text: one place that says what each table
// holds, for the page and for the CSV files a spreadsheet opens (--tables).
#pragma once

#include <string>
#include <vector>

#include "report_numbers.h"

struct ReportTable {
    std::string name;  // the CSV file's name without ".csv"
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// One row per board: where, which unit, when on the report's clock, its
// tries, its result, and the failure that ended it.
ReportTable BoardsTable(const ReportNumbers& n);
// Failed tries by step and pattern, largest first, with each pattern's
// share and the running share (a Pareto), and an example.
ReportTable FailuresTable(const ReportNumbers& n);
// Each local hour with boards.
ReportTable HoursTable(const ReportNumbers& n);
// Each shift as worked (with --shifts).
ReportTable ShiftsTable(const ReportNumbers& n);
// Each station's slot.
ReportTable SlotsTable(const ReportNumbers& n);
// Each step's own time, its passes and its failures apart.
ReportTable StepTimesTable(const ReportNumbers& n);

// A fraction for a spreadsheet, six decimals so that one failure in a
// million still shows; empty for nothing counted.
std::string Fraction(long part, long whole);
// A table as CSV (RFC 4180, CRLF, UTF-8 with a byte-order mark so that
// spreadsheets read Japanese text right). A text cell that a spreadsheet
// would take for a formula (=, +, -, @ first; not a number, nor an offset
// such as +09:00) gets a leading apostrophe.
std::string TableCsv(const ReportTable& table);
// Writes every table into dir (made when missing) as NAME.csv; false with *error naming the
// file that could not be written.
bool WriteTables(const std::string& dir, const ReportNumbers& n, std::string* error);
