// A small RFC 4180 reader. Debian's CSV libraries do not fit: one is C
// without a MinGW build for the Windows report, the other fixes the column
// count when compiled and reports errors by exceptions; the station's rows
// need neither more nor less than this.
#include "csv_rows.h"

namespace {
// Moves the cursor to the start of the line after the one at `from`.
void SkipToNextLine(const std::string& text, size_t from, CsvCursor* cursor, int fromLine) {
    size_t end = text.find('\n', from);
    cursor->at = end == std::string::npos ? text.size() : end + 1;
    cursor->line = fromLine + 1;
}
}  // namespace

bool NextCsvRow(const std::string& text, CsvCursor* cursor, std::vector<std::string>* fields, int* rowLine,
                std::string* problem) {
    fields->clear();
    problem->clear();
    if (cursor->at >= text.size()) {
        return false;
    }
    const size_t start = cursor->at;
    const int startLine = cursor->line;
    *rowLine = startLine;
    size_t i = start;
    int line = startLine;
    fields->emplace_back();
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' && fields->back().empty() && (i == start || text[i - 1] == ',')) {
            // A quoted field: up to the quote that is not doubled.
            size_t j = i + 1;
            std::string& field = fields->back();
            for (;;) {
                if (j >= text.size()) {
                    *problem = "a quoted field is not closed";
                    fields->clear();
                    SkipToNextLine(text, start, cursor, startLine);
                    return true;
                }
                if (text[j] == '"') {
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        field += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (text[j] == '\n') {
                    ++line;
                }
                field += text[j++];
            }
            i = j + 1;
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                *problem = "text after the closing quote of a field";
                fields->clear();
                SkipToNextLine(text, start, cursor, startLine);
                return true;
            }
            continue;
        }
        if (c == ',') {
            fields->emplace_back();
            ++i;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += c == '\r' ? 2 : 1;
            cursor->at = i;
            cursor->line = line + 1;
            return true;
        } else if (c == '"') {
            *problem = "a quote inside a field that does not begin with one";
            fields->clear();
            SkipToNextLine(text, start, cursor, startLine);
            return true;
        } else {
            fields->back() += c;
            ++i;
        }
    }
    cursor->at = text.size();
    cursor->line = line + 1;
    return true;
}
