// The report as one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

#include "report_numbers.h"

// What the page says about where its numbers come from.
struct ReportSource {
    std::vector<std::string> files;
    long linesSkipped = 0;
    std::string filters;  // "since ..., station ...", or empty
    std::string unit;     // --unit: the board whose history the page shows
    bool database = false;  // records from the records' database too
};

std::string ReportHtml(const ReportNumbers& numbers, const ReportSource& source);
