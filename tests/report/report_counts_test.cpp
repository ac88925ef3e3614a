// Record sets with known counts, read as the station writes them (JSON Lines
// and CSV) and counted: the numbers, the text summary and the page must all
// say the same.
#include <gtest/gtest.h>

#include "record_files.h"
#include "record_sets.h"
#include "report_html.h"
#include "report_numbers.h"
#include "report_tables.h"
#include "report_text.h"

namespace reporttest {
namespace {

// The counts one case must give, in the order the cases list them. firstPassCounted is the yield's
// denominator, so a board whose first try had no port or was interrupted is left out of it.
struct Expected {
    long boards, passed, failed, noPort, interrupted;
    long firstPassed, firstPassCounted;
    long failedTries, retriedBoards, passedOnRetry;
};

struct Case {
    const char* name;
    std::vector<Try> tries;
    Expected expected;
};

// Traced: "passed on its retry" gives two boards, one first passed of two counted, one failed try,
// and one board retried and passed on it. Round numbers alone do not name a board: the restarted
// station's rounds repeated an hour later make four boards. An identical record given twice counts
// once. A board whose earliest record is its try 2 counts in the yield as not first passed, and as
// passed on retry, but not as retried.
const Case CASES[] = {
    {"all passed",
     {{"a", "3", 1, 1, 0, 'p'}, {"a", "4", 1, 1, 0, 'p'}, {"a", "5", 1, 1, 1, 'p'}},
     {3, 3, 0, 0, 0, 3, 3, 0, 0, 0}},
    {"passed on its retry",
     {{"a", "3", 1, 1, 0, 'p'}, {"a", "4", 1, 1, 0, 'f'}, {"a", "4", 1, 2, 1, 'p'}},
     {2, 2, 0, 0, 0, 1, 2, 1, 1, 1}},
    {"no port and interrupted stay out of the yield",
     {{"a", "3", 1, 1, 0, 'p'}, {"a", "4", 1, 1, 0, 'n'}, {"a", "5", 1, 1, 0, 'i'}, {"a", "6", 1, 1, 0, 'f'}},
     {4, 1, 1, 1, 1, 1, 2, 1, 0, 0}},
    {"failed at every try",
     {{"a", "3", 1, 1, 0, 'f'}, {"a", "3", 1, 2, 1, 'f'}, {"a", "3", 1, 3, 2, 'f'}},
     {1, 0, 1, 0, 0, 0, 1, 3, 1, 0}},
    {"a first try that failed, then an interrupted retry",
     {{"a", "3", 1, 1, 0, 'f'}, {"a", "3", 1, 2, 1, 'i'}},
     {1, 0, 0, 0, 1, 0, 1, 1, 1, 0}},
    {"a station started again numbers its rounds anew",
     {{"a", "3", 1, 1, 0, 'p'}, {"a", "3", 2, 1, 1, 'f'}, {"a", "3", 1, 1, 60, 'p'}, {"a", "3", 2, 1, 61, 'p'}},
     {4, 3, 1, 0, 0, 3, 4, 1, 0, 0}},
    {"two stations on the same port",
     {{"a", "3", 1, 1, 0, 'p'}, {"b", "3", 1, 1, 0, 'f'}, {"b", "3", 1, 2, 1, 'f'}},
     {2, 1, 1, 0, 0, 1, 2, 2, 1, 0}},
    {"a retry whose first try is not in the records",
     {{"a", "3", 1, 2, 5, 'p'}, {"a", "4", 1, 1, 5, 'p'}},
     {2, 2, 0, 0, 0, 1, 2, 0, 0, 1}},
    {"a record given twice counts once",
     {{"a", "3", 1, 1, 0, 'f'}, {"a", "3", 1, 1, 0, 'f'}, {"a", "4", 1, 1, 0, 'p'}},
     {2, 1, 1, 0, 0, 1, 2, 1, 0, 0}},
};

// Works as Count does in the clock tests, but with no clock, so times print in UTC, and with a
// filter the caller may choose. The records move into *keep and are counted from there.
ReportNumbers CountText(const std::string& text, std::vector<ReportRecord>* keep, const ReportFilter& filter = {}) {
    RecordReading reading;
    ReadRecordText("records", text, &reading);
    // The message is built only on failure, so an empty problems list never reaches front().
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
    *keep = std::move(reading.records);
    return CountReport(*keep, filter);
}

// A short name that keeps the expected texts readable.
std::string N(long n) {
    return std::to_string(n);
}

// The parameter picks the record format: false for JSON Lines, true for CSV.
class RecordSets : public ::testing::TestWithParam<bool> {};

// Every case runs in both formats. The expected summary and page snippets are built from the same
// Expected, so the counts, the summary and the page must agree.
TEST_P(RecordSets, NumbersSummaryAndPageAgree) {
    const bool csv = GetParam();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<ReportRecord> records;
        ReportNumbers n = CountText(RecordFile(c.tries, csv), &records);
        const Expected& e = c.expected;
        EXPECT_EQ(static_cast<long>(n.boards.size()), e.boards);
        EXPECT_EQ(n.passed, e.passed);
        EXPECT_EQ(n.failed, e.failed);
        EXPECT_EQ(n.noPort, e.noPort);
        EXPECT_EQ(n.interrupted, e.interrupted);
        EXPECT_EQ(n.firstPassed, e.firstPassed);
        EXPECT_EQ(n.firstPassCounted, e.firstPassCounted);
        EXPECT_EQ(n.failedTries, e.failedTries);
        EXPECT_EQ(n.retriedBoards, e.retriedBoards);
        EXPECT_EQ(n.passedOnRetry, e.passedOnRetry);
        // failedBoards holds one entry per board whose last try failed.
        EXPECT_EQ(static_cast<long>(n.failedBoards.size()), e.failed);

        std::string text = ReportText(n);
        // The expected yield text comes from Percent itself, so these checks test where the
        // numbers appear. Percent's rounding is tested in PercentagesNeverRoundAFailureAway.
        std::string yield = Percent(e.firstPassed, e.firstPassCounted);
        EXPECT_NE(text.find("boards: " + N(e.boards) + ": " + N(e.passed) + " passed, " + N(e.failed) + " failed, " +
                            N(e.noPort) + " no port, " + N(e.interrupted) + " interrupted"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("first-pass yield: " + yield + " (" + N(e.firstPassed) + " of " + N(e.firstPassCounted)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("failures by reason: " + N(e.failedTries) + " failed tries"), std::string::npos) << text;
        EXPECT_NE(text.find("retries: " + N(e.retriedBoards) + " boards tried again"), std::string::npos) << text;
        EXPECT_NE(text.find("failed boards: " + N(e.failed)), std::string::npos) << text;

        std::string page = ReportHtml(n, ReportSource{});
        EXPECT_NE(page.find("<b>" + N(e.boards) + "</b><span>boards</span>"), std::string::npos);
        EXPECT_NE(page.find("<b>" + yield + "</b><span>first-pass yield (" + N(e.firstPassed) + " of " +
                            N(e.firstPassCounted) + ")</span>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<b>" + N(e.failed) + "</b><span>failed</span>"), std::string::npos);
        EXPECT_NE(page.find(N(e.failedTries) + " failed tries"), std::string::npos);
        EXPECT_NE(page.find(N(e.failed) + " boards whose last try failed"), std::string::npos);
        EXPECT_NE(page.find("<th>boards tried again</th><td class=\"n\">" + N(e.retriedBoards) + "</td>"),
                  std::string::npos);
    }
}

// The two instances are named after their format, so a failure says which one it was.
INSTANTIATE_TEST_SUITE_P(JsonLinesAndCsv, RecordSets, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Csv" : "JsonLines"; });

// Three failed first tries on three slots, and two passing boards on b 10 in rounds 1 and 2.
TEST(ReportCounts, ReasonsLargestFirstAndTheSlotGrid) {
    std::vector<Try> tries = {
        {"a", "3", 1, 1, 0, 'f', 5, "VERIFY : NG at block 51"},
        {"a", "4", 1, 1, 0, 'f', 5, "CRC ERROR(x)"},
        {"b", "3", 1, 1, 0, 'f', 5, "CRC ERROR(x)"},
        {"b", "10", 1, 1, 0, 'p'},
        {"b", "10", 2, 1, 1, 'p'},
    };
    std::vector<ReportRecord> records;
    ReportNumbers n = CountText(RecordFile(tries, false), &records);
    ASSERT_EQ(n.reasons.size(), 2u);
    // Reasons carry their step and are sorted by count, largest first.
    EXPECT_EQ(n.reasons[0].text, "glyphcheck1: CRC ERROR(x)");
    EXPECT_EQ(n.reasons[0].count, 2);
    EXPECT_EQ(n.reasons[1].count, 1);
    EXPECT_EQ(n.stations, (std::vector<std::string>{"a", "b"}));
    // Ports sort by number, so 10 comes after 4, where text order would put it first.
    EXPECT_EQ(n.ports, (std::vector<std::string>{"3", "4", "10"}));  // numbers in their order
    // grid is indexed [station][port] in the orders above. [1][2] is b 10 with two boards, both
    // first passed; [0][1] is a 4 with its failure; [0][2], a 10, exists with no boards.
    EXPECT_EQ(n.grid[1][2].boards, 2);
    EXPECT_EQ(n.grid[1][2].firstPassed, 2);
    EXPECT_EQ(n.grid[0][1].failed, 1);
    EXPECT_EQ(n.grid[0][2].boards, 0);
    std::string text = ReportText(n);
    EXPECT_LT(text.find("2  glyphcheck1: CRC ERROR(x)"), text.find("1  glyphcheck1: VERIFY : NG at block 51"));
    // The slot line for b 10 gives its 2 boards and 100.0% first-pass yield.
    EXPECT_NE(text.find("  b 10: 2, 100.0%, 0\n"), std::string::npos) << text;
}

// Tries at minutes 0, 0 and 30 fall in the 08:00 hour, and the one at minute 125 falls in 10:00.
TEST(ReportCounts, RateYieldOverTimeAndRepeats) {
    // Three boards at 08:xx, one at 10:xx: two hours with boards.
    std::vector<Try> tries = {
        {"a", "3", 1, 1, 0, 'p', 23, "", "S1"},
        {"a", "4", 1, 1, 0, 'f', 23, "x", "S2"},
        {"a", "3", 2, 1, 30, 'p', 23, "", "S3"},
        {"a", "3", 3, 1, 125, 'p', 23, "", "S1", 1},
    };
    std::vector<ReportRecord> records;
    ReportNumbers n = CountText(RecordFile(tries, true), &records);
    // Boards per hour divides the boards by the hours that had a board: 4 / 2 = 2.0. The empty
    // 09:00 bucket stays in the chart but is left out of the rate.
    EXPECT_EQ(n.activeHours, 2);
    EXPECT_EQ(n.bucketSeconds, 3600);
    ASSERT_EQ(n.buckets.size(), 3u);  // 08, 09 (empty) and 10
    EXPECT_EQ(n.buckets[0].boards, 3);
    EXPECT_EQ(n.buckets[0].firstPassed, 2);
    EXPECT_EQ(n.buckets[1].boards, 0);
    EXPECT_EQ(n.buckets[2].boards, 1);
    // One board counts as a repeat, the try carrying repeat 1. S1 is listed as passed again
    // because it passed at minute 0 and again at minute 125.
    EXPECT_EQ(n.repeatedBoards, 1);
    ASSERT_EQ(n.serialsPassedAgain.size(), 1u);
    EXPECT_EQ(n.serialsPassedAgain[0].text, "S1");
    EXPECT_NE(ReportText(n).find("boards per hour: 2.0 (4 boards in 2 hours with boards)"), std::string::npos);
    EXPECT_NE(ReportHtml(n, ReportSource{}).find("<b>2.0</b><span>boards per hour</span>"), std::string::npos);
}

// Each case gives a span and the bucket size it must choose, over three boards. 100 hours in hours
// makes about 101 buckets, 100 days in days about 101, and 1000 days in weeks about 143, all
// within 168. For the last span only the bound is checked.
TEST(ReportCounts, ChartsOverTimeStayBoundedWhateverTheSpan) {
    // A station whose clock was thousands of years off must not make
    // millions of buckets.
    const struct {
        int64_t span;
        int64_t bucket;
    } cases[] = {{3600 * 100, 3600}, {86400 * 100, 86400}, {86400 * 1000, 7 * 86400}, {int64_t(86400) * 2500000, 0}};
    for (const auto& c : cases) {
        std::vector<ReportRecord> records(3);
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].station = "a";
            records[i].port = std::to_string(i);
            records[i].passed = true;
            // The boards sit at the start, the middle and the end of the span: i times the span
            // over 2.
            records[i].start = 1796112000 + c.span * static_cast<int64_t>(i) / 2;
        }
        ReportNumbers n = CountReport(records, ReportFilter{});
        EXPECT_LE(n.buckets.size(), 168u) << c.span;
        if (c.bucket != 0) {
            EXPECT_EQ(n.bucketSeconds, c.bucket) << c.span;
        }
        long boards = 0;
        for (const TimeBucket& b : n.buckets) {
            boards += b.boards;
        }
        EXPECT_EQ(boards, 3);
        // The page must stay small too, whatever the span.
        EXPECT_LT(ReportHtml(n, ReportSource{}).size(), 200000u);
    }
}

// A board's time is the sum of its tries' seconds, and a board with no port has no time.
TEST(ReportCounts, TimePerBoardAndItsOutliers) {
    std::vector<Try> tries;
    for (int i = 0; i < 20; ++i) {
        tries.push_back({"a", std::to_string(3 + i), 1, 1, i, 'p', 23.0 + 0.1 * (i % 3)});
    }
    tries.push_back({"a", "30", 1, 1, 0, 'p', 95.0});       // a slow board
    tries.push_back({"a", "31", 1, 1, 0, 'f', 10.0, "x"});  // and its retry: 10 + 12 = 22, not far
    tries.push_back({"a", "31", 1, 2, 1, 'p', 12.0});
    tries.push_back({"a", "32", 1, 1, 0, 'n', 0.0});  // no port: no time of its own
    std::vector<ReportRecord> records;
    ReportNumbers n = CountText(RecordFile(tries, false), &records);
    // The 20 steady boards, the slow board and the retried board make 22; the no-port board is
    // left out.
    EXPECT_EQ(n.timed, 22);
    EXPECT_DOUBLE_EQ(n.maximum, 95.0);
    // The minimum is the retried board's 22.0, not either of its tries.
    EXPECT_DOUBLE_EQ(n.minimum, 22.0);
    ASSERT_EQ(n.outliers.size(), 1u);
    // outliers holds indexes into boards.
    EXPECT_EQ(n.boards[n.outliers[0]].First().port, "30");
    long binned = 0;
    for (long count : n.histogram) {
        binned += count;
    }
    EXPECT_EQ(n.slower, 1);  // the slow board in a column of its own
    // Every timed board is either in a histogram bin or counted in slower.
    EXPECT_EQ(binned + n.slower, 22);
    EXPECT_NE(ReportText(n).find("95.0 s  a 30 2026-12-01T08:00:00Z"), std::string::npos) << ReportText(n);
    EXPECT_NE(ReportHtml(n, ReportSource{}).find("<td class=\"n\">95.0</td>"), std::string::npos);
}

// Each step's own time, passes apart from failures, over the boards the
// filters choose; a step that did not run to a verdict, or a record without
// step times, gives none.
TEST(ReportCounts, TimePerStepPassesApartFromFailures) {
    // The port number doubles as the minute, so each board has its own time.
    auto at = [](const char* station, int port, char result, std::vector<double> steps) {
        Try t{station, std::to_string(port), 1, 1, port, result};
        t.stepSeconds = std::move(steps);
        return t;
    };
    std::vector<Try> tries = {
        at("a", 3, 'p', {10, 8, 5}), at("a", 4, 'p', {11, 8, 6}), at("a", 5, 'p', {12, 9, 7}),
        at("a", 6, 'f', {10, 8, 1}), at("a", 7, 'f', {10, 8, 2}),  // glyphcheck1 failed early
        at("a", 8, 'n', {0.5}),                                     // no port: no verdict, no time
        at("a", 9, 'p', {}),                                        // an older record without step times
        at("b", 3, 'p', {99, 99, 99}),                              // another station, chosen away below
    };
    std::vector<ReportRecord> records;
    // The filter keeps station a only; its fields are since-set, since, until-set, until and
    // stations.
    ReportNumbers n = CountText(RecordFile(tries, false), &records, ReportFilter{false, 0, false, 0, {"a"}});
    struct Row {
        const char* step;
        bool passed;
        long tries;
        double minimum, median, maximum;
    };
    // One row per step and verdict, with steps in job order. Failed boards still count for the
    // steps they passed: glyphload2 has five tries (10, 11, 12, 10, 10; median 10), and
    // glyphcheck1 splits into three passes (5, 6, 7) and two failures (1, 2; median 1.5).
    const Row expected[] = {
        {"glyphload2", true, 5, 10, 10, 12},
        {"glyphcheck2", true, 5, 8, 8, 9},
        {"glyphcheck1", true, 3, 5, 6, 7},
        {"glyphcheck1", false, 2, 1, 1.5, 2},
    };
    ASSERT_EQ(n.stepTimes.size(), std::size(expected));
    for (size_t i = 0; i < n.stepTimes.size(); ++i) {
        SCOPED_TRACE(i);
        const StepTimes& got = n.stepTimes[i];
        EXPECT_EQ(got.step, expected[i].step);
        EXPECT_EQ(got.passed, expected[i].passed);
        EXPECT_EQ(got.tries, expected[i].tries);
        EXPECT_FLOAT_EQ(got.minimum, expected[i].minimum);
        EXPECT_FLOAT_EQ(got.median, expected[i].median);
        EXPECT_FLOAT_EQ(got.maximum, expected[i].maximum);
        long binned = 0;
        for (long count : got.histogram) {
            binned += count;
        }
        // Each step's histogram holds every one of its tries.
        EXPECT_EQ(binned, got.tries);
    }
    std::string page = ReportHtml(n, ReportSource{});
    EXPECT_NE(page.find("<tr><td>glyphcheck1</td><td>failed</td><td class=\"n\">2</td><td class=\"n\">1.5</td>"),
              std::string::npos);
    ReportTable table = StepTimesTable(n);
    ASSERT_EQ(table.rows.size(), 4u);
    // The columns are step, verdict and tries, then five values from the minimum 1.0 to the
    // maximum 2.0, with the median 1.5 in the middle, each to one decimal.
    EXPECT_EQ(table.rows[3], (std::vector<std::string>{"glyphcheck1", "failed", "2", "1.0", "1.2", "1.5", "1.8", "2.0"}));
}

TEST(ReportCounts, FiltersChooseBoardsByTheirFirstTry) {
    // Minutes from 2026-12-01T08:00Z; 1440 is the next day at 08:00.
    std::vector<Try> tries = {
        {"a", "3", 1, 1, 0, 'f'},    {"a", "3", 1, 2, 90, 'p'},  // first try before 09:00, retry after
        {"a", "4", 1, 1, 60, 'p'},   {"b", "4", 1, 1, 61, 'p'},  // 09:00 and 09:01
        {"a", "5", 1, 1, 1440, 'p'},                             // the next day
    };
    std::vector<ReportRecord> all;
    RecordReading reading;
    // The records are read once here and copied for each case below.
    ReadRecordText("r", RecordFile(tries, false), &reading);
    struct FilterCase {
        const char* name;
        ReportFilter filter;
        long boards;
        long records;
    };
    const int64_t nine = 1796115600;  // 2026-12-01T09:00:00Z
    // since is inclusive and until exclusive: a 4 at 09:00 is in "since 09:00" and out of "until
    // 09:00". Board a 3, begun at 08:00, stays out of "since" though its retry is at 09:30.
    // records counts tries, while boards counts boards.
    FilterCase cases[] = {
        {"none", {}, 4, 5},
        {"since 09:00", {true, nine, false, 0, {}}, 3, 3},
        {"until 09:00", {false, 0, true, nine, {}}, 1, 2},  // the retry goes with its board
        {"station b", {false, 0, false, 0, {"b"}}, 1, 1},
        {"since and station", {true, nine, false, 0, {"a"}}, 2, 2},
        {"nothing chosen", {true, nine + 86400 * 5, false, 0, {}}, 0, 0},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts a fresh copy of the same five records.
        std::vector<ReportRecord> records = reading.records;
        ReportNumbers n = CountReport(records, c.filter);
        EXPECT_EQ(static_cast<long>(n.boards.size()), c.boards);
        EXPECT_EQ(n.records, c.records);
        EXPECT_NE(ReportText(n).find("records: " + N(c.records) + " tries of " + N(c.boards) + " boards"),
                  std::string::npos);
    }
}

// A part strictly between none and all never prints as 0.0% or 100.0%. One decimal is used unless
// it would round to either end; then two decimals are used, and beyond those, >99.99% or <0.01%.
// 9998 of 10000 would show 100.0% at one decimal, so it prints 99.98%; 3 of 10000 would show 0.0%,
// so 0.03%. An empty whole gives -.
TEST(ReportCounts, PercentagesNeverRoundAFailureAway) {
    const struct {
        long part, whole;
        const char* text;
    } cases[] = {
        {1, 2, "50.0%"},         {2, 2, "100.0%"},         {0, 2, "0.0%"},
        {9998, 10000, "99.98%"}, {94158, 94174, "99.98%"}, {999999, 1000000, ">99.99%"},
        {1, 100000, "<0.01%"},   {3, 10000, "0.03%"},      {0, 0, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Percent(c.part, c.whole), c.text) << c.part << " of " << c.whole;
    }
}

TEST(ReportPage, SelfContainedAndRecordTextEscaped) {
    // A station name holding a script tag, and a reason with &, <, > and quotes.
    std::vector<Try> tries = {{"<script>alert(1)</script>", "3", 1, 1, 0, 'f', 23, "a & b <i>\"x\"</i>"}};
    std::vector<ReportRecord> records;
    ReportNumbers n = CountText(RecordFile(tries, false), &records);
    // A source that names one file.
    std::string page = ReportHtml(n, ReportSource{{"x.jsonl"}, 0, ""});
    // No script element may appear anywhere, so the escaped station name is the only trace of the
    // tag.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("a &amp; b &lt;i&gt;&quot;x&quot;&lt;/i&gt;"), std::string::npos);
    // Nothing may point outside the page: no source or link attribute, CSS url or import, linked
    // sheet, image or frame.
    for (const char* outside : {"src=", "href=", "url(", "@import", "<link", "<img", "<iframe"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
}

}  // namespace
}  // namespace reporttest
