// A record as one CSV line under the header of its file, and back. A record
// is always one line: the writer puts no line end inside a field, and the
// reader takes one line at a time, so a damaged line costs only itself.
#pragma once

#include <string>
#include <vector>

#include "record.h"

// The columns of a CSV file, each tied to its field.
struct CsvLayout {
    struct Column {
        int field = -1;  // index into RecordFieldInfo(), or into StepFieldInfo() for a step's column
        int step = -1;   // the step's index for a step's column; -1 otherwise
    };
    std::vector<std::string> names;
    std::vector<Column> columns;  // -1, -1: a column no record field has, passed over
};

// The layout the station writes for a job of `stepCount` steps.
CsvLayout CurrentCsvLayout(int stepCount);
// A header line (without its end) as a layout; false and *why when it lacks
// a column every record has ("not a record file: no column `time` in its
// first line").
bool ReadCsvHeader(const std::string& line, CsvLayout* layout, std::string* why);
// True when `older` is `current` without some of its columns, all of which
// records may lack (later fields, a step's seconds), the rest in the same
// order: a file begun before them goes on in its layout.
bool IsEarlierCsvLayout(const CsvLayout& older, const CsvLayout& current);

// Lines with their line end.
std::string CsvHeaderLine(const CsvLayout& layout);
std::string CsvHeaderLine(int stepCount);
std::string CsvRecordLine(const Record& record, const CsvLayout& layout);
std::string CsvRecordLine(const Record& record);  // in CurrentCsvLayout(record.steps.size())

// One line's fields, quotes undone; false and *why when its quotes are
// broken (a quoted field not closed, text after a closing quote, a quote
// inside a field that does not begin with one).
bool SplitCsvLine(const std::string& line, std::vector<std::string>* fields, std::string* why);
// A record line (without its end) under `layout` into *record, every field
// checked once.
bool ParseCsvRecord(const CsvLayout& layout, const std::string& line, Record* record, std::string* why);
