// UTC times: the records' ISO 8601 text to seconds and back.
#include "record_time.h"

#include <cstdio>

namespace {
// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so 29 February ends its year and January and February belong
    // to the year before: 2024-02-29 is worked as y=2023, m=2.
    y -= m <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so subtracting 399 first makes a negative year round
    // down: y=-1 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day of a March-based year: March is 0 and February 11, and (153*mp+2)/5 gives the days
    // before that month. March gives 0 and April (155)/5=31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Each year gives 365 days, each fourth year one more, and each century one less. The 400th
    // year's leap day is inside era*146097, the days of 400 years.
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace of 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080. Then
    // 4*146097+135080=719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Trace of z=0: z=719468, era=4, doe=135080, yoe=369, doy=306,
// mp=10. That gives day 1, month 1 and year 369+1600+1=1970.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    // Subtracting 146096 makes the division round down for days before 0000-03-01.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The three subtractions cancel the leap days, so a plain /365 gives the year of the era, even
    // on the era's last day (doe=146096).
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64_t y, int64_t m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // days[m-1] needs m in 1..12. ParseParts checks the month before it calls this.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `width` digits at *at.
bool Digits(const std::string& text, size_t* at, int width, int64_t* value) {
    // A text too short for the width fails before any byte past its end is read.
    if (*at + width > text.size()) {
        return false;
    }
    int64_t v = 0;
    for (int i = 0; i < width; ++i) {
        char c = text[*at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        // At most four digits are read, so v cannot overflow.
        v = v * 10 + (c - '0');
    }
    *at += width;
    *value = v;
    return true;
}

bool Expect(const std::string& text, size_t* at, char c) {
    if (*at < text.size() && text[*at] == c) {
        ++*at;
        return true;
    }
    return false;
}

// The parts of a time, each checked against the calendar; *offset in seconds
// east of UTC. The record form unless shortForms.
bool ParseParts(const std::string& text, bool shortForms, int64_t parts[6], int64_t* offset, bool* justDate) {
    size_t at = 0;
    int64_t& year = parts[0];
    int64_t& month = parts[1];
    int64_t& day = parts[2];
    int64_t& hour = parts[3];
    int64_t& minute = parts[4];
    int64_t& second = parts[5];
    // The parts a text may leave out start at zero: "2026-12-13" or "…T03:04" leaves 0 in the
    // seconds.
    hour = minute = second = 0;
    *offset = 0;
    if (!Digits(text, &at, 4, &year) || !Expect(text, &at, '-') || !Digits(text, &at, 2, &month) ||
        !Expect(text, &at, '-') || !Digits(text, &at, 2, &day)) {
        return false;
    }
    // The || stops at a bad month, so DaysInMonth only ever sees 1..12. "2026-02-30" fails here,
    // and so does 29 February of a year that is not a leap year.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    *justDate = at == text.size();
    if (*justDate) {
        // A date alone is only a short form. The record form needs the time.
        return shortForms;
    }
    if (!Expect(text, &at, 'T') && !(shortForms && Expect(text, &at, ' '))) {
        return false;
    }
    if (!Digits(text, &at, 2, &hour) || !Expect(text, &at, ':') || !Digits(text, &at, 2, &minute)) {
        return false;
    }
    // Seconds may be left out only in short forms (see the else branch). A record time always has
    // them.
    if (Expect(text, &at, ':')) {
        if (!Digits(text, &at, 2, &second)) {
            return false;
        }
        // The fraction's digits are skipped, not kept. "…:13." with no digit after the dot fails.
        if (shortForms && Expect(text, &at, '.')) {
            size_t fraction = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            if (at == fraction) {
                return false;
            }
        }
    } else if (!shortForms) {
        return false;
    }
    // Second 60 fails, so there is no leap second.
    if (hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // 'Z' leaves *offset at 0. Without shortForms, nothing else may follow the time.
    if (Expect(text, &at, 'Z')) {
    } else if (shortForms && at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int64_t oh, om;
        if (!Digits(text, &at, 2, &oh) || !Expect(text, &at, ':') || !Digits(text, &at, 2, &om) || oh > 23 || om > 59) {
            return false;
        }
        *offset = sign * (oh * 3600 + om * 60);
    } else if (!shortForms) {
        return false;
    }
    // Any trailing byte fails, such as a blank after the 'Z'.
    return at == text.size();
}
}  // namespace

bool ParseUtcTime(const std::string& text, UtcTime* time) {
    int64_t parts[6];
    int64_t offset;
    bool justDate;
    // Record form only: no offset can come through, so the parts are already UTC.
    if (!ParseParts(text, false, parts, &offset, &justDate)) {
        return false;
    }
    *time = UtcTime{static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2]),
                    static_cast<int>(parts[3]), static_cast<int>(parts[4]), static_cast<int>(parts[5])};
    return true;
}

std::string UtcTimeText(const UtcTime& time) {
    char text[80];
    // 80 bytes hold six ints at their widest with the separators, so the text is never cut.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

bool ParseUtcTime(const std::string& text, bool shortForms, int64_t* seconds, bool* dateOnly) {
    int64_t p[6];
    int64_t offset;
    bool justDate;
    if (!ParseParts(text, shortForms, p, &offset, &justDate)) {
        return false;
    }
    *seconds = DaysFromCivil(p[0], p[1], p[2]) * 86400 + p[3] * 3600 + p[4] * 60 + p[5] - offset;
    if (dateOnly != nullptr) {
        *dateOnly = justDate;
    }
    return true;
}

std::string UtcText(int64_t seconds) {
    // Floor division for times before 1970: -1 gives days -1 and rest 86399, which is
    // "1969-12-31T23:59:59Z".
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    UtcTime time{
        year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
    return UtcTimeText(time);
}
