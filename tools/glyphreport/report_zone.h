// The time zone the report shows its times in and buckets its hours, days
// and shifts by: a zone's UTC offsets over time, from its compiled zone file
// (TZif, as the system's zoneinfo holds them) and, past the file's last
// change, from the rule in the file's closing POSIX TZ string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A daylight-saving rule ("CET-1CEST,M3.5.0,M10.5.0/3").
struct ZoneRule {
    int32_t standard = 0;  // seconds east of UTC
    int32_t daylight = 0;
    bool hasDaylight = false;
    // Each change: a day of the year by one of three forms, and the local
    // time of day it happens at (seconds, may be negative or past 24 h).
    struct Change {
        char form = 'M';  // 'J' day 1..365 without Feb 29, 'N' day 0..365, 'M' month.week.weekday
        int day = 0, month = 0, week = 0;
        int32_t time = 7200;
    } start, end;
};

class ReportZone {
public:
    // "UTC" (the default, also without any zone files) or a name from the
    // zone database ("Asia/Tokyo"). False with *error saying why.
    bool Load(const std::string& name, std::string* error);
    // A zone from a TZif file's bytes, for the tests and for Load.
    bool LoadBytes(const std::string& name, const std::string& bytes, std::string* error);
    // A zone from a POSIX TZ rule alone.
    bool LoadRule(const std::string& name, const std::string& rule, std::string* error);

    const std::string& Name() const { return name_; }
    bool IsUtc() const { return utc_; }
    int32_t OffsetAt(int64_t utc) const;  // seconds east of UTC
    int64_t Local(int64_t utc) const { return utc + OffsetAt(utc); }
    // The instant a clock time (seconds since 1970-01-01 on this clock)
    // occurred: the first of two when clocks went back; in a gap when they
    // went forward, the time as read with the offset before the gap.
    int64_t FromLocal(int64_t local) const;
    // ISO 8601 with the offset: "2026-12-01T17:00:00+09:00", "…Z" in UTC.
    std::string Text(int64_t utc) const;
    // The local clock alone, "2026-12-01 17:00:00", for a spreadsheet.
    std::string ClockText(int64_t utc) const;
    // "2026-12-01", a day counted from 1970-01-01.
    static std::string DayText(int64_t days);
    // "+09:00", "-03:30", "+00:00".
    static std::string OffsetText(int32_t offset);

private:
    std::string name_ = "UTC";
    bool utc_ = true;
    std::vector<int64_t> changes_;  // instants at which the offset changes, ascending
    std::vector<int32_t> offsets_;  // the offset from each change on
    int32_t first_ = 0;             // the offset before the first change
    bool hasRule_ = false;
    ZoneRule rule_;                 // after the last change
};

// Parses a POSIX TZ string; false when it is not one.
bool ParseZoneRule(const std::string& text, ZoneRule* rule);
// The offset a rule gives at an instant.
int32_t RuleOffsetAt(const ZoneRule& rule, int64_t utc);
