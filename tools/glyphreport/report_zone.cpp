// Time zones from compiled zone files: the file's changes of offset, then
// its closing rule; read once, so that a million records cost a binary
// search each and no call into the C library's global time zone.
#include "report_zone.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "record_time.h"
#include "zone_folder.h"

namespace {
const int64_t DAY = 86400;

// Rounds down rather than toward zero. For example, Floor(-1, 86400) gives q = 0 with a remainder
// of -1, so the result is -86400. This keeps instants before 1970 on the day they fall in.
int64_t Floor(int64_t value, int64_t step) {
    int64_t q = value / step;
    return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}

// Reads four bytes as a big-endian unsigned number. Each char is cast through unsigned char so
// that bytes of 0x80 and above do not sign-extend.
uint32_t Be32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

int64_t Be64(const std::string& b, size_t at) {
    // Two big-endian halves, high first. The bit pattern is reinterpreted as signed, so negative
    // times before 1970 come through.
    return static_cast<int64_t>(static_cast<uint64_t>(Be32(b, at)) << 32 | Be32(b, at + 4));
}

// A zone name as the database spells them: no path that could leave the
// zone folder, no odd characters.
bool ZoneNameAllowed(const std::string& name) {
    // Rejects an empty or overlong name, a leading slash and any "..", so the name cannot reach a
    // path outside ZoneFolder().
    if (name.empty() || name.size() > 64 || name[0] == '/' || name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '_' || c == '-' || c == '+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// --- the POSIX TZ string ---

bool Number(const std::string& t, size_t* at, int most, int* value) {
    // Reads at most three digits. It fails when there is no digit or the value is above `most`.
    // *value is written even when it fails.
    size_t from = *at;
    long v = 0;
    while (*at < t.size() && t[*at] >= '0' && t[*at] <= '9' && *at - from < 3) {
        v = v * 10 + (t[*at] - '0');
        ++*at;
    }
    *value = static_cast<int>(v);
    return *at > from && v <= most;
}

// [+-]hh[:mm[:ss]], as seconds.
bool Duration(const std::string& t, size_t* at, int mostHours, int32_t* seconds) {
    int sign = 1;
    if (*at < t.size() && (t[*at] == '+' || t[*at] == '-')) {
        sign = t[*at] == '-' ? -1 : 1;
        ++*at;
    }
    int h = 0, m = 0, s = 0;
    if (!Number(t, at, mostHours, &h)) {
        return false;
    }
    if (*at < t.size() && t[*at] == ':') {
        ++*at;
        if (!Number(t, at, 59, &m)) {
            return false;
        }
        if (*at < t.size() && t[*at] == ':') {
            ++*at;
            if (!Number(t, at, 59, &s)) {
                return false;
            }
        }
    }
    *seconds = sign * (h * 3600 + m * 60 + s);
    return true;
}

bool Abbreviation(const std::string& t, size_t* at) {
    size_t from = *at;
    // The quoted form "<+09>" needs at least three characters between the brackets (close - from
    // >= 4). The plain form needs at least three letters.
    if (*at < t.size() && t[*at] == '<') {
        size_t close = t.find('>', *at);
        if (close == std::string::npos) {
            return false;
        }
        *at = close + 1;
        return close - from >= 4;
    }
    while (*at < t.size() && ((t[*at] >= 'A' && t[*at] <= 'Z') || (t[*at] >= 'a' && t[*at] <= 'z'))) {
        ++*at;
    }
    return *at - from >= 3;
}

bool Change(const std::string& t, size_t* at, ZoneRule::Change* c) {
    if (*at < t.size() && t[*at] == 'M') {
        ++*at;
        c->form = 'M';
        // 'M' is month 1..12, week 1..5 and weekday 0..6, separated by dots. Any missing dot or
        // value out of range fails.
        if (!Number(t, at, 12, &c->month) || c->month < 1 || *at >= t.size() || t[(*at)++] != '.' ||
            !Number(t, at, 5, &c->week) || c->week < 1 || *at >= t.size() || t[(*at)++] != '.' ||
            !Number(t, at, 6, &c->day)) {
            return false;
        }
    } else if (*at < t.size() && t[*at] == 'J') {
        ++*at;
        c->form = 'J';
        if (!Number(t, at, 365, &c->day) || c->day < 1) {
            return false;
        }
    } else {
        c->form = 'N';
        if (!Number(t, at, 365, &c->day)) {
            return false;
        }
    }
    // When no "/time" follows, the change happens at 02:00 local time.
    c->time = 7200;
    if (*at < t.size() && t[*at] == '/') {
        ++*at;
        return Duration(t, at, 167, &c->time);
    }
    return true;
}

// The instant, as local standard-or-daylight seconds since 1970, at which a
// change happens in a year (before its time of day is added).
int64_t ChangeDay(const ZoneRule::Change& c, int year) {
    int64_t jan1 = DaysFromCivil(year, 1, 1);
    bool leap = DaysFromCivil(year, 3, 1) - DaysFromCivil(year, 2, 1) == 29;
    if (c.form == 'J') {
        // 'J' days never count Feb 29. So in a leap year, J60 and later move one day forward: J60
        // becomes jan1 + 60, which is March 1.
        return jan1 + c.day - 1 + (leap && c.day >= 60 ? 1 : 0);
    }
    if (c.form == 'N') {
        // 'N' days count from 0 and do count Feb 29.
        return jan1 + c.day;
    }
    int64_t first = DaysFromCivil(year, c.month, 1);
    int64_t weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday (4)
    // The first of the month's weekdays is found (0 is Sunday), then whole weeks are added. For
    // March 2026, the 1st is a Sunday, so M3.2.0 gives March 1 + 0 + 7 = March 8.
    int64_t day = first + (c.day - weekday + 7) % 7 + 7 * (c.week - 1);
    int64_t next = c.month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, c.month + 1, 1);
    while (day >= next) {
        day -= 7;  // week 5: the last such weekday of the month
    }
    return day;
}
}  // namespace

bool ParseZoneRule(const std::string& t, ZoneRule* rule) {
    *rule = ZoneRule{};
    size_t at = 0;
    int32_t west = 0;
    // POSIX gives the offset west of UTC, so "CET-1" reads west = -3600 and standard = +3600.
    if (!Abbreviation(t, &at) || !Duration(t, &at, 24, &west)) {
        return false;
    }
    rule->standard = -west;
    // A lone standard part, such as "JST-9", is a zone with no daylight time.
    if (at == t.size()) {
        return true;
    }
    if (!Abbreviation(t, &at)) {
        return false;
    }
    rule->hasDaylight = true;
    // Daylight time defaults to one hour ahead of standard time. An explicit offset follows only
    // when the next character is not a comma.
    rule->daylight = rule->standard + 3600;
    if (at < t.size() && t[at] != ',') {
        if (!Duration(t, &at, 24, &west)) {
            return false;
        }
        rule->daylight = -west;
    }
    if (at == t.size()) {
        // No dates given: the changes POSIX takes by default (the US rule).
        size_t from = 0;
        Change("M3.2.0", &from, &rule->start);
        from = 0;
        Change("M11.1.0", &from, &rule->end);
        return true;
    }
    if (t[at++] != ',' || !Change(t, &at, &rule->start) || at >= t.size() || t[at++] != ',' ||
        !Change(t, &at, &rule->end)) {
        return false;
    }
    // Trailing characters after the end change reject the whole string.
    return at == t.size();
}

int32_t RuleOffsetAt(const ZoneRule& rule, int64_t utc) {
    if (!rule.hasDaylight) {
        return rule.standard;
    }
    int year, month, day;
    // The year is taken from local standard time, so an instant just before midnight UTC in an
    // eastern zone already falls in the next local year.
    CivilFromDays(Floor(utc + rule.standard, DAY) / DAY, &year, &month, &day);
    // The start is given in standard time and the end in daylight time, so each is turned into UTC
    // with its own offset. For "CET-1CEST,M3.5.0,M10.5.0/3", both fall at 01:00 UTC.
    int64_t start = ChangeDay(rule.start, year) * DAY + rule.start.time - rule.standard;
    int64_t end = ChangeDay(rule.end, year) * DAY + rule.end.time - rule.daylight;
    // When start is after end in the year (southern-hemisphere rules), daylight time lies outside
    // the interval [end, start) rather than inside it.
    bool daylight = start < end ? (utc >= start && utc < end) : (utc < end || utc >= start);
    return daylight ? rule.daylight : rule.standard;
}

bool ReportZone::LoadRule(const std::string& name, const std::string& text, std::string* error) {
    ZoneRule rule;
    if (!ParseZoneRule(text, &rule)) {
        *error = name + ": not a time zone rule: " + text;
        return false;
    }
    *this = ReportZone{};
    name_ = name;
    utc_ = false;
    hasRule_ = true;
    rule_ = rule;
    return true;
}

bool ReportZone::LoadBytes(const std::string& name, const std::string& b, std::string* error) {
    const std::string bad = name + ": not a compiled time zone file";
    // 44 bytes is the fixed header: the magic, a version byte, padding and six big-endian counts
    // starting at byte 20.
    if (b.size() < 44 || b.compare(0, 4, "TZif") != 0) {
        *error = bad;
        return false;
    }
    // The first block has 32-bit times; files of version 2 on repeat it
    // with 64-bit times and end with the rule for the time after it.
    size_t at = 0;
    bool wide = b[4] >= '2';
    uint32_t counts[6];
    // For version 2 and later, the first pass only measures and skips the 32-bit block; the second
    // pass reads the 64-bit block.
    for (int pass = 0; pass < (wide ? 2 : 1); ++pass) {
        if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) {
            *error = bad;
            return false;
        }
        for (int i = 0; i < 6; ++i) {
            counts[i] = Be32(b, at + 20 + 4 * i);
        }
        const uint32_t isut = counts[0], isstd = counts[1], leap = counts[2], times = counts[3], types = counts[4],
                       chars = counts[5];
        size_t timeSize = pass == 0 && wide ? 4 : (wide ? 8 : 4);
        uint64_t size = uint64_t(times) * timeSize + times + uint64_t(types) * 6 + chars +
                        uint64_t(leap) * (timeSize + 4) + isstd + isut;
        // The size check subtracts `at + 44` only after the header length has been confirmed, so
        // it cannot wrap around. Counts that would run past the bytes are rejected before any
        // read.
        if (types == 0 || times > 100000 || types > 256 || b.size() - at - 44 < size) {
            *error = bad;
            return false;
        }
        if (pass == 0 && wide) {
            at += 44 + size;
            continue;
        }
        size_t data = at + 44;
        size_t typeAt = data + uint64_t(times) * timeSize + times;
        std::vector<int32_t> typeOffsets(types);
        for (uint32_t i = 0; i < types; ++i) {
            // Only the first four bytes of each 6-byte type record, its UT offset, are read; the
            // other two bytes are ignored.
            typeOffsets[i] = static_cast<int32_t>(Be32(b, typeAt + 6 * i));
            if (typeOffsets[i] < -26 * 3600 || typeOffsets[i] > 26 * 3600) {
                *error = bad;
                return false;
            }
        }
        ReportZone zone;
        zone.name_ = name;
        zone.utc_ = false;
        // Type 0 gives the offset in effect before the first change.
        zone.first_ = typeOffsets[0];
        for (uint32_t i = 0; i < times; ++i) {
            int64_t when = timeSize == 8 ? Be64(b, data + 8 * i) : static_cast<int32_t>(Be32(b, data + 4 * i));
            unsigned type = static_cast<unsigned char>(b[data + uint64_t(times) * timeSize + i]);
            // Changes must strictly ascend for OffsetAt's binary search to work; a type index out
            // of range is also rejected.
            if (type >= types || (!zone.changes_.empty() && when <= zone.changes_.back())) {
                *error = bad;
                return false;
            }
            zone.changes_.push_back(when);
            zone.offsets_.push_back(typeOffsets[type]);
        }
        size_t footer = data + size;
        // The footer is the closing rule between two newlines. An empty rule leaves hasRule_
        // false, so the last change's offset holds from then on.
        if (wide && footer < b.size() && b[footer] == '\n') {
            size_t close = b.find('\n', footer + 1);
            std::string text = close == std::string::npos ? "" : b.substr(footer + 1, close - footer - 1);
            if (!text.empty()) {
                zone.hasRule_ = ParseZoneRule(text, &zone.rule_);
                if (!zone.hasRule_) {
                    *error = name + ": the zone file's closing rule is not understood: " + text;
                    return false;
                }
            }
        }
        *this = zone;
    }
    return true;
}

bool ReportZone::Load(const std::string& name, std::string* error) {
    // These names reset to the default UTC zone without reading any file.
    if (name == "UTC" || name == "Etc/UTC" || name == "Z") {
        *this = ReportZone{};
        return true;
    }
    if (!ZoneNameAllowed(name)) {
        *error = name + ": not a time zone name (such as Asia/Tokyo or UTC)";
        return false;
    }
    std::string path = ZoneFolder() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = name + ": no such time zone (looked for " + path + ")";
        return false;
    }
    std::ostringstream bytes;
    // The whole file is read into memory and then parsed as bytes.
    bytes << in.rdbuf();
    return LoadBytes(name, bytes.str(), error);
}

int32_t ReportZone::OffsetAt(int64_t utc) const {
    if (utc_) {
        return 0;
    }
    // At or after the last change, the closing rule takes over when there is one. Exactly at that
    // instant, the rule, not offsets_.back(), decides.
    if (changes_.empty() || utc >= changes_.back()) {
        if (hasRule_) {
            return RuleOffsetAt(rule_, utc);
        }
        return changes_.empty() ? first_ : offsets_.back();
    }
    auto after = std::upper_bound(changes_.begin(), changes_.end(), utc);
    // upper_bound finds the first change after utc, so the change just before it is the one in
    // force. At an exact change instant, the new offset already applies.
    return after == changes_.begin() ? first_ : offsets_[static_cast<size_t>(after - changes_.begin()) - 1];
}

std::string ReportZone::OffsetText(int32_t offset) {
    char text[16];
    int32_t a = offset < 0 ? -offset : offset;
    // Seconds are dropped. For example, -12600 gives a = 12600, 12600 / 3600 = 3 and 210 % 60 =
    // 30, so the text is "-03:30".
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return text;
}

std::string ReportZone::ClockText(int64_t utc) const {
    int64_t local = Local(utc);
    int64_t days = Floor(local, DAY) / DAY;
    // Flooring keeps the second of the day between 0 and 86399, even for times before 1970.
    int64_t second = local - days * DAY;
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                  static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return text;
}

std::string ReportZone::Text(int64_t utc) const {
    std::string text = ClockText(utc);
    // Index 10 is the space that ClockText puts between the date and the time.
    text[10] = 'T';
    return text + (utc_ ? "Z" : OffsetText(OffsetAt(utc)));
}

int64_t ReportZone::FromLocal(int64_t local) const {
    // Both offsets met within a day of it, earliest match first.
    int32_t candidates[] = {OffsetAt(local - 86400), OffsetAt(local), OffsetAt(local + 86400)};
    int64_t best = 0;
    bool any = false;
    for (int32_t offset : candidates) {
        int64_t utc = local - offset;
        // When clocks went back, two offsets map back to the same local time, and the earlier
        // instant wins. For Berlin at 02:30 on the night of the change, this gives 00:30 UTC
        // rather than 01:30 UTC.
        if (Local(utc) == local && (!any || utc < best)) {
            best = utc;
            any = true;
        }
    }
    if (any) {
        return best;
    }
    // In a gap, no offset maps back, so the offset from a day before, which is the one before the
    // gap, is used.
    return local - candidates[0];
}

std::string ReportZone::DayText(int64_t days) {
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    char text[32];
    // The day is turned into a civil date with CivilFromDays and printed as year-month-day with
    // zero padding.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}
