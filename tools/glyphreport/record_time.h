// UTC times as the records and the report's filters write them.
#pragma once

#include <cstdint>
#include <string>

// Parses "YYYY-MM-DDTHH:MM:SS" with an optional fraction (dropped), then "Z",
// a "+HH:MM"/"-HH:MM" offset or nothing (UTC, as the records are), with a
// blank allowed in place of the "T". With
// shortForms, "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM" too; *dateOnly then says
// whether the text was a date alone. Seconds since 1970-01-01 UTC; false for
// anything else or a field out of its range.
bool ParseUtcTime(const std::string& text, bool shortForms, int64_t* seconds, bool* dateOnly = nullptr);
// "2026-12-13T03:04:12Z"
std::string UtcText(int64_t seconds);
// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar,
// and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
void CivilFromDays(int64_t days, int* year, int* month, int* day);
