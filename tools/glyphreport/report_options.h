// glyphreport's command line.
#pragma once

#include <string>
#include <vector>

#include "report_numbers.h"

struct ReportOptions {
    std::vector<std::string> files;
    std::string database;  // an ODBC connection string or DSN: the records' database, read beside the files
    std::string output = "glyphreport.html";
    ReportFilter filter;
    std::string filterText;  // the filters as given, for the page
    ReportClock clock;       // --tz and --shifts
    std::string tables;      // --tables: a folder for the page's tables as CSV files
    std::string unit;        // --unit: a board's own serial, whose every try is listed
};

// -1 to go on; otherwise the exit status, with *message to print (help on
// standard output for 0, the error on standard error for 2).
int ParseReportOptions(int argc, char** argv, ReportOptions* options, std::string* message);
