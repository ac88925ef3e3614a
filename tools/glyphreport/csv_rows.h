// The rows of a CSV text as the station writes it (RFC 4180): fields split at
// commas, a quoted field may hold commas, doubled quotes and line ends.
#pragma once

#include <string>
#include <vector>

struct CsvCursor {
    size_t at = 0;  // byte offset of the next row
    int line = 1;   // its line number, from 1
};

// Reads the row at the cursor into *fields and moves the cursor past it;
// *rowLine gets the line the row began on. False at the end of the text. A
// malformed row (a quote that is never closed, text after a closing quote, a
// quote inside an unquoted field) sets *problem, gives no fields, and the
// cursor resumes on the next line, so one bad line costs only itself.
bool NextCsvRow(const std::string& text, CsvCursor* cursor, std::vector<std::string>* fields, int* rowLine,
                std::string* problem);
