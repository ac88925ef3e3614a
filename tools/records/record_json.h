// A record as one JSON Lines line, and back.
#pragma once

#include <string>

#include "record.h"

// The record's line, with its line end: fields in table order, the
// adapter's fields in one object, then the steps.
std::string JsonRecordLine(const Record& record);
// A line (without its end) into *record, every field checked once; false
// and *why ("field `round` is not a whole number") when it is no record.
// Fields a record does not know are passed over; fields older records lack
// read as absent.
bool ParseJsonRecord(const std::string& line, Record* record, std::string* why);
bool ParseJsonRecord(const char* begin, const char* end, Record* record, std::string* why);
