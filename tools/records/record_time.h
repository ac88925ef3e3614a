// UTC times as the records and the report's filters write them, by the civil
// calendar's arithmetic, so that neither the locale nor the time zone of the
// PC changes a count. One parser for every reader: no 31 February, no leap
// second (23:59:60 would read as the next day's first second).
#pragma once

#include <cstdint>
#include <string>

struct UtcTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A record's time: exactly "2026-12-13T03:04:13Z". False for anything else
// or a part out of its range.
bool ParseUtcTime(const std::string& text, UtcTime* time);
std::string UtcTimeText(const UtcTime& time);

// Without shortForms, a record's time as above. With shortForms, what a
// person types as a filter too: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", an optional
// fraction of the seconds (dropped), a blank in place of the "T", "Z", a
// "+HH:MM"/"-HH:MM" offset or nothing (UTC); *dateOnly then says whether the
// text was a date alone. Seconds since 1970-01-01 UTC.
bool ParseUtcTime(const std::string& text, bool shortForms, int64_t* seconds, bool* dateOnly = nullptr);
// "2026-12-13T03:04:12Z"
std::string UtcText(int64_t seconds);
