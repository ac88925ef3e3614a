// The report's numbers as a short text for standard output.
#pragma once

#include <string>

#include "report_numbers.h"

std::string ReportText(const ReportNumbers& numbers);
// Every try of the board with this serial, one line each, in time order.
std::string UnitText(const ReportNumbers& numbers, const std::string& unit);
