// The report on a person's clock and in their own words: time zones (a
// half-hour offset, a day the clocks change, a rule past the zone file's
// last change), shifts, failures as patterns, a board's history by its
// serial, and the tables as CSV, each against counts made by hand.
#include <gtest/gtest.h>

#include "record_files.h"
#include "record_json.h"
#include "record_sets.h"
#include "record_time.h"
#include "report_html.h"
#include "report_numbers.h"
#include "report_tables.h"
#include "report_text.h"
#include "report_zone.h"

namespace reporttest {
namespace {

// Parses a UTC text into epoch seconds. A text that does not parse is a non-fatal failure naming
// that text, and the function then returns 0 so the test goes on.
int64_t Utc(const char* text) {
    int64_t seconds = 0;
    EXPECT_TRUE(ParseUtcTime(text, false, &seconds)) << text;
    return seconds;
}

// Builds a clock on the named zone and, when one is given, on a shift list. A failed load or parse
// is a non-fatal failure, so the caller still gets a clock to count with.
ReportClock Clock(const std::string& zone, const std::string& shifts = "") {
    ReportClock clock;
    std::string error;
    EXPECT_TRUE(clock.zone.Load(zone, &error)) << error;
    // An empty list must skip ParseShifts, which refuses the empty text (see
    // ShiftListsThatAreNot). Without this guard, every test that builds a clock without shifts
    // would fail.
    if (!shifts.empty()) {
        EXPECT_TRUE(ParseShifts(shifts, &clock.shifts)) << shifts;
    }
    return clock;
}

// Writes the tries as a station would (JSON Lines, or CSV when csv is set), reads that text back
// and counts it on the given clock with no filter. The records are moved into the caller's vector
// and counted from there, so the caller holds the very records the numbers came from.
ReportNumbers Count(const std::vector<Try>& tries, std::vector<ReportRecord>* keep, const ReportClock& clock,
                    bool csv = false) {
    RecordReading reading;
    ReadRecordText("records", RecordFile(tries, csv), &reading);
    // The message after << is built only when the expectation fails, so front() is never read from
    // an empty list.
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
    *keep = std::move(reading.records);
    return CountReport(*keep, ReportFilter{}, clock);
}

// Each case turns one UTC instant into the zone's local text: UTC keeps a Z suffix, and other
// zones carry their offset, including half-hour offsets east and west. The Berlin pairs straddle
// both changes. In spring, one second before 01:00Z is 01:59:59 at +01:00 and 01:00Z is 03:00 at
// +02:00, so local 02:xx never appears. In autumn, 02:59:59 at +02:00 is followed by 02:00:00 at
// +01:00, so that hour happens twice.
TEST(ReportZone, TimesOnTheZonesClock) {
    // Expected texts checked against an independent zone library.
    const struct {
        const char* zone;
        const char* utc;
        const char* local;
    } cases[] = {
        {"UTC", "2026-12-01T08:00:00Z", "2026-12-01T08:00:00Z"},
        {"Asia/Kolkata", "2026-12-01T08:00:00Z", "2026-12-01T13:30:00+05:30"},
        {"Asia/Tokyo", "2026-12-01T20:00:00Z", "2026-12-02T05:00:00+09:00"},
        {"America/St_Johns", "2026-07-01T12:00:00Z", "2026-07-01T09:30:00-02:30"},
        {"Europe/Berlin", "2026-03-29T00:59:59Z", "2026-03-29T01:59:59+01:00"},
        {"Europe/Berlin", "2026-03-29T01:00:00Z", "2026-03-29T03:00:00+02:00"},
        {"Europe/Berlin", "2026-10-25T00:59:59Z", "2026-10-25T02:59:59+02:00"},
        {"Europe/Berlin", "2026-10-25T01:00:00Z", "2026-10-25T02:00:00+01:00"},
        {"Australia/Sydney", "2026-12-01T08:00:00Z", "2026-12-01T19:00:00+11:00"},
        {"Australia/Sydney", "2026-06-01T08:00:00Z", "2026-06-01T18:00:00+10:00"},
        // Past the zone file's listed changes: its closing rule.
        {"America/New_York", "2045-07-01T12:00:00Z", "2045-07-01T08:00:00-04:00"},
        {"America/New_York", "2045-12-01T12:00:00Z", "2045-12-01T07:00:00-05:00"},
    };
    for (const auto& c : cases) {
        // A fresh zone for each case, so nothing from one load carries into the next.
        ReportZone zone;
        std::string error;
        ASSERT_TRUE(zone.Load(c.zone, &error)) << error;
        EXPECT_EQ(zone.Text(Utc(c.utc)), c.local) << c.zone << " " << c.utc;
    }
}

// LoadRule takes a rule in POSIX TZ form: a name, an offset west of UTC (so -10 is ten hours
// east), and an optional daylight name with start and end rules. Mm.w.d is day d of week w of
// month m, changing at 02:00 local unless /h is given. For EST5EDT the spring change at 02:00 at
// -05:00 is 07:00Z, so 06:59:59Z is still 01:59:59 and 07:00Z is 03:00 at -04:00.
TEST(ReportZone, RulesAloneAndTheirChanges) {
    const struct {
        const char* rule;
        const char* utc;
        const char* local;
    } cases[] = {
        {"<+0330>-3:30", "2026-06-01T00:00:00Z", "2026-06-01T03:30:00+03:30"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08T06:59:59Z", "2026-03-08T01:59:59-05:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08T07:00:00Z", "2026-03-08T03:00:00-04:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01T05:59:59Z", "2026-11-01T01:59:59-04:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01T06:00:00Z", "2026-11-01T01:00:00-05:00"},
        // Southern: daylight across New Year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2027-01-15T00:00:00Z", "2027-01-15T11:00:00+11:00"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-07-15T00:00:00Z", "2026-07-15T10:00:00+10:00"},
        // Julian days: day 60 is always 1 March.
        {"XST0XDT,J60/0,J300/0", "2028-03-01T00:00:00Z", "2028-03-01T01:00:00+01:00"},
        {"XST0XDT,J60/0,J300/0", "2028-02-29T23:59:59Z", "2028-02-29T23:59:59+00:00"},
    };
    // The Jn rules change at 00:00 local (/0): the last second of the leap day is still at +00:00,
    // and the midnight after it starts daylight at +01:00.
    for (const auto& c : cases) {
        ReportZone zone;
        std::string error;
        ASSERT_TRUE(zone.LoadRule("test", c.rule, &error)) << error;
        EXPECT_EQ(zone.Text(Utc(c.utc)), c.local) << c.rule << " " << c.utc;
    }
    // Each of these must be refused: an empty text, a one-letter name, a name with no offset,
    // month 13, a start rule with no end, an unclosed < name, and an end that is not a rule.
    for (const char* bad : {"", "E", "EST", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "<+03-3", "EST5EDT,M3.2.0,x"}) {
        ReportZone zone;
        std::string error;
        EXPECT_FALSE(zone.LoadRule("test", bad, &error)) << bad;
    }
}

// Path-like names, an unknown zone and a folder of zones are each refused with their own reason,
// checked as a substring of the error text.
TEST(ReportZone, NamesThatAreNotZonesAreRefusedWithTheReason) {
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"../../etc/passwd", "not a time zone name"},
        {"/etc/passwd", "not a time zone name"},
        {"Asia/Tokio", "no such time zone"},
        {"Europe", "not a compiled time zone file"},  // a folder of zones
    };
    for (const auto& c : cases) {
        ReportZone zone;
        std::string error;
        EXPECT_FALSE(zone.Load(c.name, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // One zone and one error text serve all three byte strings below, and each load must still
    // fail on its own.
    ReportZone zone;
    std::string error;
    // The three inputs are a bare four-byte magic, 44 bytes with the version byte and zeros after
    // it, and 44 bytes whose magic is misspelt. LoadBytes must refuse each.
    const std::string cut[] = {"TZif", std::string("TZif2") + std::string(39, '\0'), "TZjf" + std::string(40, '\0')};
    for (const std::string& bytes : cut) {
        EXPECT_FALSE(zone.LoadBytes("cut", bytes, &error));
    }
}

// Tries at minutes 0, 40 and 70 after 08:00Z fall at 13:30, 14:10 and 14:40 at +05:30. So the
// buckets follow local hours, which begin at half past the UTC hour.
TEST(ReportClock, HoursOfAHalfHourZone) {
    // 13:30, 14:10 and 14:40 in Kolkata: one board in the 13:00 hour and
    // two in the 14:00 hour (in UTC it would be two at 08:00 and one at 09:00).
    std::vector<Try> tries = {{"a", "3", 1, 1, 0, 'p'}, {"a", "4", 1, 1, 40, 'f'}, {"a", "5", 1, 1, 70, 'p'}};
    std::vector<ReportRecord> records;
    ReportNumbers n = Count(tries, &records, Clock("Asia/Kolkata"));
    ASSERT_EQ(n.buckets.size(), 2u);
    EXPECT_EQ(n.buckets[0].boards, 1);
    EXPECT_EQ(n.buckets[1].boards, 2);
    // The 14:00 hour holds the failure at 14:10 and the pass at 14:40, so one of its two boards
    // passed first time.
    EXPECT_EQ(n.buckets[1].firstPassed, 1);
    ReportTable hours = HoursTable(n);
    ASSERT_EQ(hours.rows.size(), 2u);
    EXPECT_EQ(hours.rows[0][0], "2026-12-01 13:00");
    EXPECT_EQ(hours.rows[1][0], "2026-12-01 14:00");
    // The columns are local hour, its offset, boards and first-pass fraction; 0.500000 is
    // Fraction(1, 2), given to six decimals.
    EXPECT_EQ(hours.rows[1][1], "+05:30");
    EXPECT_EQ(hours.rows[1][2], "2");
    EXPECT_EQ(hours.rows[1][3], "0.500000");
    // The period runs from the first board's first try to the last board's first try, both on the
    // zone's clock, with the zone named.
    std::string text = ReportText(n);
    EXPECT_NE(text.find("period: 2026-12-01T13:30:00+05:30 to 2026-12-01T14:40:00+05:30 (first tries, Asia/Kolkata)"),
              std::string::npos)
        << text;
    std::string page = ReportHtml(n, ReportSource{});
    EXPECT_NE(page.find("First-pass yield by hour (Asia/Kolkata)"), std::string::npos);
    // Chart labels leave out the year and the seconds, showing month-day and hour.
    EXPECT_NE(page.find(">12-01 14:00<"), std::string::npos);
    EXPECT_NE(page.find("2026-12-01T14:10:00+05:30"), std::string::npos);  // the failed board's first try
}

TEST(ReportClock, TheDayTheClocksGoBack) {
    // Berlin, 2026-10-25: 02:00 to 03:00 happens twice, first at +02:00
    // then at +01:00. A board ten days later makes the charts count days.
    std::vector<Try> tries = {
        {"a", "1", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-10-24T21:30:00Z"},  // 10-24 23:30 +02
        {"a", "2", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-10-24T22:30:00Z"},  // 10-25 00:30 +02
        {"a", "3", 1, 1, 0, 'f', 23, "x", "", 0, "", "2026-10-25T00:15:00Z"},  // 02:15 +02
        {"a", "4", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-10-25T01:15:00Z"},  // 02:15 +01
        {"a", "5", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-10-25T01:45:00Z"},  // 02:45 +01
    };
    std::vector<ReportRecord> records;
    ReportNumbers n = Count(tries, &records, Clock("Europe/Berlin"));
    // With every try inside a few hours the buckets are hours; the board added below switches them
    // to days.
    ASSERT_EQ(n.bucketSeconds, 3600);
    // 23:00, 00:00, 01:00, 02:00 (+02), 02:00 (+01).
    std::vector<long> perHour;
    for (const TimeBucket& b : n.buckets) {
        perHour.push_back(b.boards);
    }
    EXPECT_EQ(perHour, (std::vector<long>{1, 1, 0, 1, 2}));
    ReportTable hours = HoursTable(n);
    // Five buckets give only four rows, because the hours table leaves out the 01:00 hour that had
    // no board. So rows 2 and 3 are the two 02:00 hours.
    ASSERT_EQ(hours.rows.size(), 4u);
    // The repeated hour is told apart only by its offset column; without that column the two rows
    // would read alike.
    EXPECT_EQ(hours.rows[2][0] + " " + hours.rows[2][1], "2026-10-25 02:00 +02:00");
    EXPECT_EQ(hours.rows[3][0] + " " + hours.rows[3][1], "2026-10-25 02:00 +01:00");
    EXPECT_EQ(hours.rows[3][2], "2");
    std::string page = ReportHtml(n, ReportSource{});
    // The chart labels carry the offset as well, on the repeated hour.
    EXPECT_NE(page.find(">10-25 02:00 +02:00<"), std::string::npos);
    EXPECT_NE(page.find(">10-25 02:00 +01:00<"), std::string::npos);

    // One board ten days later widens the span, so the buckets become local days.
    tries.push_back({"a", "6", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-11-04T12:00:00Z"});
    n = Count(tries, &records, Clock("Europe/Berlin"));
    ASSERT_EQ(n.bucketSeconds, 86400);
    // The twelve days are counted inclusively, the empty ones among them.
    ASSERT_EQ(n.buckets.size(), 12u);  // 10-24 to 11-04
    EXPECT_EQ(n.buckets[0].boards, 1);  // in UTC days it would be 2 and 3
    EXPECT_EQ(n.buckets[1].boards, 4);
    EXPECT_EQ(n.buckets[1].activeHours, 3);  // 00:00 and the two 02:00 hours
    EXPECT_EQ(n.buckets[11].boards, 1);
    // Active hours over the whole span: 23:00 on the first day, the three hours of the second day,
    // and 13:00 on the last day (12:00Z at +01:00).
    EXPECT_EQ(n.activeHours, 5);
    // A bucket's start is an instant. A default ReportZone prints it in UTC, and local midnight at
    // +02:00 is 22:00Z the evening before.
    EXPECT_EQ(ReportZone().Text(n.buckets[1].start), "2026-10-24T22:00:00Z");  // local midnight
}

// Shift rows are keyed by the local date a shift began and by its span. Column 0 is the date, 1
// the span, 2 boards, 4 first passed and 5 counted. The board at local 03:00 falls into the night
// row of the date before, and the board at exactly 06:00 opens the next morning's row.
TEST(ReportClock, YieldByShiftAcrossMidnight) {
    // Tokyo (+09:00), shifts from 06:00, 14:00 and 22:00: a board at 03:00
    // belongs to the night shift that began the evening before.
    std::vector<Try> tries = {
        {"a", "1", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-12-01T00:00:00Z"},   // 12-01 09:00
        {"a", "2", 1, 1, 0, 'f', 23, "x", "", 0, "", "2026-12-01T06:00:00Z"},  // 12-01 15:00
        {"a", "3", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-12-01T14:00:00Z"},   // 12-01 23:00
        {"a", "4", 1, 1, 0, 'f', 23, "x", "", 0, "", "2026-12-01T18:00:00Z"},  // 12-02 03:00
        {"a", "5", 1, 1, 0, 'p', 23, "", "", 0, "", "2026-12-01T21:00:00Z"},   // 12-02 06:00
    };
    std::vector<ReportRecord> records;
    // The shift list is given out of order and read as CSV; ParseShifts sorts it, as
    // ShiftListsThatAreNot shows.
    ReportNumbers n = Count(tries, &records, Clock("Asia/Tokyo", "22:00,06:00,14:00"), true);
    ReportTable shifts = ShiftsTable(n);
    std::vector<std::string> rows;
    for (const auto& r : shifts.rows) {
        rows.push_back(r[0] + " " + r[1] + " boards " + r[2] + " first passed " + r[4] + " of " + r[5]);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "2026-12-01 06:00-14:00 boards 1 first passed 1 of 1",
                        "2026-12-01 14:00-22:00 boards 1 first passed 0 of 1",
                        "2026-12-01 22:00-06:00 boards 2 first passed 1 of 2",
                        "2026-12-02 06:00-14:00 boards 1 first passed 1 of 1",
                    }));
    // The summary merges each shift over all days. 06:00-14:00 holds the 09:00 board of one day
    // and the 06:00 board of the next, both first passed; the night shift holds the 23:00 pass and
    // the 03:00 failure.
    std::string text = ReportText(n);
    EXPECT_NE(text.find("  06:00-14:00: 2, 100.0%, 100.0%, 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  22:00-06:00: 2, 50.0%, 50.0%, 1\n"), std::string::npos) << text;
    EXPECT_NE(ReportHtml(n, ReportSource{}).find("Yield by shift (Asia/Tokyo)"), std::string::npos);
}

// Shifts come out as seconds after local midnight, in sorted order. Refused are an empty list, a
// one-digit hour, 24:00, minute 60, a repeated time, a trailing comma, another separator and
// trailing text.
TEST(ReportClock, ShiftListsThatAreNot) {
    std::vector<int32_t> shifts;
    EXPECT_TRUE(ParseShifts("22:00,06:00", &shifts));
    EXPECT_EQ(shifts, (std::vector<int32_t>{6 * 3600, 22 * 3600}));
    for (const char* bad : {"", "6:00", "24:00", "06:60", "06:00,06:00", "06:00,", "06:00;14:00", "06:00x"}) {
        EXPECT_FALSE(ParseShifts(bad, &shifts)) << bad;
    }
}

// Each run of digits, with any decimal point and digits inside it, becomes N, even where it
// touches letters (COM12 becomes COMN, E12 becomes EN). A point with no digit after it stays, as
// in "version N.".
TEST(ReportFailures, ReasonsThatDifferOnlyInNumbersAreOnePattern) {
    const struct {
        const char* text;
        const char* pattern;
    } cases[] = {
        {"no output for 10 s after 16 blocks", "no output for N s after N blocks"},
        {"VERIFY : NG at block 51", "VERIFY : NG at block N"},
        {"timeout 2.5 s", "timeout N s"},
        {"COM12: CreateFile Error", "COMN: CreateFile Error"},
        {"ERROR(CPU側で検出：E12)", "ERROR(CPU側で検出：EN)"},
        {"version 1.", "version N."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatternOf(c.text), c.pattern);
    }
    // Four failed tries on three slots: three fit one pattern though their block counts differ,
    // and one is a CRC error. The passing b 4 adds nothing to the failures.
    std::vector<Try> tries = {
        {"a", "3", 1, 1, 0, 'f', 23, "no output for 10 s after 16 blocks"},
        {"a", "4", 1, 1, 0, 'f', 23, "CRC ERROR(x)"},
        {"a", "4", 1, 2, 1, 'f', 23, "no output for 10 s after 17 blocks"},
        {"b", "3", 1, 1, 0, 'f', 23, "no output for 10 s after 16 blocks"},
        {"b", "4", 1, 1, 0, 'p'},
    };
    std::vector<ReportRecord> records;
    ReportNumbers n = Count(tries, &records, ReportClock());
    ReportTable failures = FailuresTable(n);
    // share is the pattern's tries over all failed tries (3 of 4 gives 0.750000). cumulative_share
    // adds the rows above it, reaching 1.000000 on the last row.
    EXPECT_EQ(failures.header,
              (std::vector<std::string>{"step", "pattern", "tries", "share", "cumulative_share", "example"}));
    ASSERT_EQ(failures.rows.size(), 2u);
    // The step is glyphcheck1 because each test record puts its reason on a failing glyphcheck1.
    // The example column holds a real reason text, not the pattern.
    EXPECT_EQ(failures.rows[0], (std::vector<std::string>{"glyphcheck1", "no output for N s after N blocks", "3",
                                                           "0.750000", "0.750000",
                                                           "no output for 10 s after 16 blocks"}));
    EXPECT_EQ(failures.rows[1],
              (std::vector<std::string>{"glyphcheck1", "CRC ERROR(x)", "1", "0.250000", "1.000000", "CRC ERROR(x)"}));
    // All four failures fall in one step. By slot, a 4 leads with its two failed tries, ahead of a
    // 3 and b 3 with one each.
    ASSERT_EQ(n.failuresByStep.size(), 1u);
    EXPECT_EQ(n.failuresByStep[0].count, 4);
    ASSERT_EQ(n.failuresBySlot.size(), 3u);
    EXPECT_EQ(n.failuresBySlot[0].text, "a 4");
    EXPECT_EQ(n.failuresBySlot[0].count, 2);
    // In the text, the count is padded to seven columns before the step and the pattern.
    EXPECT_NE(ReportText(n).find("      3  glyphcheck1: no output for N s after N blocks\n"), std::string::npos);
}

// The tries name adapter serials S1, S2 and S9 and board serials U1 and U2. U2 is tested twice on
// a 4, then on b 7 with a different adapter.
TEST(ReportUnits, ABoardsHistoryByItsSerialAndTheBoardsTable) {
    std::vector<Try> tries = {
        {"a", "3", 1, 1, 0, 'p', 20, "", "S1", 0, "U1"},
        {"a", "4", 1, 1, 0, 'f', 20, "CRC ERROR(x)", "S2", 0, "U2"},
        {"a", "4", 1, 2, 1, 'p', 25, "", "S2", 0, "U2"},
        {"b", "7", 1, 1, 90, 'f', 20, "=1+1", "S9", 0, "U2"},  // tested again elsewhere
    };
    // Both formats are run, so serials and units must come through JSON Lines and CSV alike.
    for (bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "CSV" : "JSON Lines");
        std::vector<ReportRecord> records;
        ReportNumbers n = Count(tries, &records, Clock("Asia/Tokyo"), csv);
        std::string text = UnitText(n, "U2");
        // rfind from position 0 returns 0 only when the text starts with these lines. They are the
        // count of tries, then each try on the Tokyo clock with its slot, round, try, verdict,
        // step, reason and adapter.
        EXPECT_EQ(text.rfind("unit U2: 3 tries\n"
                             "  2026-12-01T17:00:00+09:00 a 4 round 1 try 1: failed, glyphcheck1: CRC ERROR(x), "
                             "adapter S2 (records:",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("  2026-12-01T17:01:00+09:00 a 4 round 1 try 2: passed, adapter S2 (records:"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("  2026-12-01T18:30:00+09:00 b 7 round 1 try 1: failed, glyphcheck1: =1+1, adapter S9"),
                  std::string::npos)
            << text;
        // An unknown unit still gets its heading line, with 0 tries and nothing after it.
        EXPECT_EQ(UnitText(n, "U404"), "unit U404: 0 tries\n");
        ReportSource source;
        source.unit = "U2";
        EXPECT_NE(ReportHtml(n, source).find("<h2>Unit U2</h2><p class=\"note\">3 tries"), std::string::npos);

        // There is one row per board, a 3, a 4 and b 7, so row 1 is a 4.
        ReportTable boards = BoardsTable(n);
        ASSERT_EQ(boards.rows.size(), 3u);
        std::vector<std::string> header(boards.header.begin(), boards.header.begin() + 13);
        EXPECT_EQ(header, (std::vector<std::string>{"station", "port", "unit", "adapter", "first_try", "utc_offset",
                                                    "round", "tries", "result", "first_try_result", "step", "reason",
                                                    "seconds"}));
        std::vector<std::string> row(boards.rows[1].begin(), boards.rows[1].begin() + 13);
        // Board a 4 had two tries, its last passed and its first failed, so step and reason are
        // empty. Its seconds, 45.0, is the sum of its tries, 20 plus 25.
        EXPECT_EQ(row, (std::vector<std::string>{"a", "4", "U2", "S2", "2026-12-01 17:00:00", "+09:00", "1", "2",
                                                 "passed", "failed", "", "", "45.0"}));
        std::string csvText = TableCsv(boards);
        // The CSV text opens with a fixed three-byte prefix before the header.
        EXPECT_EQ(csvText.compare(0, 3, "\xEF\xBB\xBF"), 0);
        // A reason starting with = is written with a leading apostrophe, so a spreadsheet shows it
        // as text. The row before it ends in CR LF.
        EXPECT_NE(csvText.find("\r\nb,7,U2,S9,2026-12-01 18:30:00,+09:00,1,1,failed,failed,glyphcheck1,'=1+1,20.0,"),
                  std::string::npos)
            << csvText;
    }
}

// A cell with a comma or a quote is wrapped in quotes, with inner quotes doubled. A cell with a
// line break is quoted, while rows still end in CR LF. A cell starting with - or @ gets a leading
// apostrophe unless it reads as a number, as -1.5 does. An empty cell stays empty.
TEST(ReportTables, CsvCellsASpreadsheetReadsAsWritten) {
    ReportTable t{"t", {"a", "b"}, {{"x,y", "say \"hi\""}, {"-1.5", "-x"}, {"@home", "line\nbreak"}, {"", "日本"}}};
    EXPECT_EQ(TableCsv(t), "\xEF\xBB\xBF" "a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n-1.5,'-x\r\n'@home,\"line\nbreak\"\r\n,日本\r\n");
    const struct {
        long part, whole;
        const char* text;
    } fractions[] = {{1, 2, "0.500000"}, {999999, 1000000, "0.999999"}, {0, 0, ""}, {3, 3, "1.000000"}};
    for (const auto& f : fractions) {
        EXPECT_EQ(Fraction(f.part, f.whole), f.text);
    }
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

// Each row is one try with a lot, an operator, a software and a 64-character image hash for part
// 1. The tries go through JsonRecordLine and are read back as a station's file would be.
TEST(ReportYields, ByWhatTheRecordsNameAndTheImagesEachStationLoaded) {
    struct Row {
        Try t;
        const char* lot;
        const char* operatorName;
        const char* software;
        char part1;
    };
    const Row rows[] = {
        {{"a", "3", 1, 1, 0, 'p'}, "L1", "山田", "1.2", 'a'},
        {{"a", "4", 1, 1, 1, 'f'}, "L1", "", "1.2", 'a'},
        {{"a", "5", 1, 1, 2, 'p'}, "L2", "", "1.2", 'c'},  // a new part 1 image
        {{"a", "6", 1, 1, 3, 'p'}, "", "", "1.3", 'a'},    // and back
        {{"b", "3", 1, 1, 0, 'p'}, "", "", "", 'a'},
    };
    std::string text;
    for (const Row& row : rows) {
        TryRecord r = MakeRecord(row.t);
        r.lot = row.lot;
        r.operatorName = row.operatorName;
        r.software = row.software;
        r.part1Sha256 = std::string(64, row.part1);
        text += JsonRecordLine(r);
    }
    RecordReading reading;
    ReadRecordText("records", text, &reading);
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    ReportNumbers n = CountReport(reading.records, ReportFilter{});
    std::vector<std::string> seen;
    // Each group prints as value=boards/first passed, with an empty value shown as -. In every
    // group here the rows run from most boards to fewest, and equal counts are ordered by value
    // with the empty value first.
    for (const YieldBy& by : n.yieldsBy) {
        std::string line = by.what + ":";
        for (const auto& row : by.rows) {
            line += " " + (row.first.empty() ? "-" : row.first) + "=" + std::to_string(row.second.boards) + "/" +
                    std::to_string(row.second.firstPassed);
        }
        seen.push_back(line);
    }
    // Station a has four boards, and its one first-try failure leaves three first passed. No
    // record names an adapter, so all five boards fall under -.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "station: a=4/3 b=1/1",
                        "adapter: -=5/4",
                        "lot: -=2/2 L1=2/1 L2=1/1",
                        "operator: -=4/3 山田=1/1",
                        "software: 1.2=3/2 -=1/1 1.3=1/1",
                    }));
    // An image run is a stretch of successive boards at one station with the same images, from its
    // first board's time to its last. Part 1 changing to c and back splits station a into three
    // runs, not two.
    std::vector<std::string> runs;
    for (const ImageRun& r : n.images) {
        runs.push_back(r.station + " " + r.part1.substr(0, 1) + r.part2.substr(0, 1) + " " + std::to_string(r.boards) +
                       " " + ReportZone().Text(r.from) + " " + ReportZone().Text(r.to));
    }
    EXPECT_EQ(runs, (std::vector<std::string>{
                        "a ab 2 2026-12-01T08:00:00Z 2026-12-01T08:01:00Z",
                        "a cb 1 2026-12-01T08:02:00Z 2026-12-01T08:02:00Z",
                        "a ab 1 2026-12-01T08:03:00Z 2026-12-01T08:03:00Z",
                        "b ab 1 2026-12-01T08:00:00Z 2026-12-01T08:00:00Z",
                    }));
    std::string page = ReportHtml(n, ReportSource{});
    // The page shows each operator and the first twelve characters of an image hash.
    EXPECT_NE(page.find("<td>山田</td><td class=\"n\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>cccccccccccc</td>"), std::string::npos);
}

}  // namespace
}  // namespace reporttest
