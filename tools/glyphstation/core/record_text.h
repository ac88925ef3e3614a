// The rule for a text the station puts into every record from outside (a
// scanned serial, --lot, --operator, --station): it must read back from the
// log and fit the database's column.
#pragma once

#include <string>

// The longest such text, in bytes: the records' VARCHAR(255) columns.
constexpr size_t RECORD_TEXT_MOST = 255;

// True when `text` is 1 to RECORD_TEXT_MOST bytes of UTF-8 without a control
// character; else false and *why ("is empty", "holds a control character").
bool CheckRecordText(const std::string& text, std::string* why);
