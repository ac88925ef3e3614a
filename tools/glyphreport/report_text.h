// The report's numbers as a short text for standard output.
#pragma once

#include <string>

#include "report_numbers.h"

std::string ReportText(const ReportNumbers& numbers);
