// A record as the database side holds it: the records library's record, with
// an id that stays the same however often it is read or sent: the SHA-256 of
// its line in the file.
#pragma once

#include <string>

#include "record.h"
#include "record_csv.h"
#include "record_json.h"
#include "record_time.h"

using RecordRow = Record;
using RowStep = RecordStep;

// The id of a record line (without its line end).
std::string RecordLineId(const std::string& line);
// The row as a JSON Lines line (with its line end), as the station writes it.
std::string RecordRowJson(const RecordRow& row);
