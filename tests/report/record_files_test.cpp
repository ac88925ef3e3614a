// Reading record files: both formats as the station writes them, fields the
// report does not know, and every kind of bad line named by file and line
// and skipped while the lines around it are read.
#include <gtest/gtest.h>

#include "record_csv.h"
#include "record_files.h"
#include "record_json.h"
#include "record_sets.h"
#include "temp_folder.h"
#include "record_time.h"
#include "report_html.h"
#include "report_text.h"

namespace reporttest {
namespace {

// One try as a JSON Lines record, built the same way RecordFile builds each line.
std::string JsonLine(const Try& t) {
    return JsonRecordLine(MakeRecord(t));
}

TEST(RecordFiles, TheStationsFieldsInBothFormats) {
    // The reason mixes non-ASCII text, a comma and double quotes, so both writers must escape it
    // and both readers must give it back unchanged.
    Try t{"bench-1", "7", 3, 2, 0, 'f', 41.5, "ERROR(CPU側で検出：FILE NOT FOUND), \"quoted\"", "A12345", 2};
    for (bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "CSV" : "JSON Lines");
        RecordReading reading;
        ReadRecordText("f", RecordFile({t}, csv), &reading);
        ASSERT_EQ(reading.records.size(), 1u) << (reading.problems.empty() ? "" : reading.problems[0]);
        const ReportRecord& r = reading.records[0];
        EXPECT_EQ(r.source, csv ? "f:2" : "f:1");
        EXPECT_EQ(r.time, "2026-12-01T08:00:00Z");
        // The start is the record's UTC time as seconds since 1970.
        EXPECT_EQ(r.start, 1796112000);
        EXPECT_EQ(r.station, "bench-1");
        EXPECT_EQ(r.port, "7");
        EXPECT_EQ(r.round, 3);
        EXPECT_EQ(r.tryNumber, 2);
        EXPECT_FALSE(r.passed);
        EXPECT_DOUBLE_EQ(r.seconds, 41.5);
        EXPECT_EQ(r.startedBy, "round");
        EXPECT_EQ(r.adapterSerial, "A12345");
        EXPECT_EQ(r.repeat, 2);
        // MakeRecord always writes three steps; with result 'f' only the third fails, carrying the
        // reason and its 118 blocks.
        ASSERT_EQ(r.steps.size(), 3u);
        EXPECT_EQ(r.steps[2].tool, "glyphcheck1");
        EXPECT_EQ(r.steps[2].outcome, "failed");
        EXPECT_EQ(r.steps[2].blocks, 118);
        EXPECT_EQ(r.steps[2].reason, t.reason);
    }
}

TEST(RecordFiles, UnknownFieldsAndColumnsAreIgnored) {
    std::string line = JsonLine({"a", "3"});
    // Adds an unknown key just inside the adapter object; 11 is the length of `"adapter":{`.
    std::string json = line.substr(0, line.find("\"adapter\":{") + 11) + "\"warmup_ms\":4.5," +
                       line.substr(line.find("\"adapter\":{") + 11);
    // Index 1 is just after the record's opening brace, so an unknown object field comes first.
    json.insert(1, "\"operator\":{\"name\":\"x\"},");
    std::string header = CsvHeaderLine(3);
    std::string row = CsvRecordLine(MakeRecord({"a", "3"}));
    // The trailing newline is dropped from both lines before an extra column is appended to the
    // header and to the row.
    std::string csv =
        header.substr(0, header.size() - 1) + ",adapter_warmup_ms\n" + row.substr(0, row.size() - 1) + ",4.5\n";
    for (const std::string& text : {json, csv}) {
        RecordReading reading;
        ReadRecordText("f", text, &reading);
        EXPECT_TRUE(reading.problems.empty()) << reading.problems[0];
        EXPECT_EQ(reading.records.size(), 1u) << text;
    }
}

TEST(RecordFiles, MalformedJsonLinesNamedAndSkipped) {
    std::string good = JsonLine({"a", "3"});
    // The line with one field's value replaced (the adapter's whole object).
    auto with = [&](const std::string& field, const std::string& value) {
        // The value runs from the key up to the next comma or closing brace; the adapter's value
        // is an object, so it runs to its own closing brace instead.
        size_t at = good.find("\"" + field + "\":");
        size_t end = field == "adapter" ? good.find('}', at) + 1 : good.find_first_of(",}", at);
        return good.substr(0, at) + "\"" + field + "\":" + value + good.substr(end);
    };
    struct Bad {
        std::string line;
        std::string why;
    };
    // Lines made by `with` keep the good line's newline, and the first two end with their own, so
    // each bad case is exactly one line.
    const Bad bad[] = {
        {"not json at all\n", "not a JSON record"},
        {good.substr(0, good.size() / 2) + "\n", "not a JSON record"},  // cut short, as by a power cut
        {"[1,2]\n", "not a JSON object"},
        {with("round", "\"1\""), "field `round` is not a whole number"},
        {with("round", "1.5"), "field `round` is not a whole number"},
        {with("round", "0"), "field `round` is below 1"},
        {with("station", "7"), "field `station` is not text"},
        {with("time", "\"yesterday\""), "field `time` is not a UTC time (yesterday)"},
        {with("time", "\"2026-02-30T08:00:00Z\""), "field `time` is not a UTC time"},
        {with("result", "\"maybe\""), "field `result` is neither passed nor failed"},
        {with("seconds", "\"23\""), "field `seconds` is not a number of seconds"},
        {with("seconds", "-1"), "field `seconds` is not a number of seconds"},
        {with("adapter", "[]"), "field `adapter` is not an object"},
        {with("repeat", "null"), "field `repeat` is not a whole number"},
        {"{\"time\":\"2026-12-01T08:00:00Z\"}\n", "field `station` is missing"},
    };
    // The file starts with a good line and ends with one, so a good line both follows and precedes
    // each bad one.
    std::string text = good;
    for (const Bad& b : bad) {
        text += b.line + "\n" + good;  // a blank line between is no problem
    }
    RecordReading reading;
    ReadRecordText("st1.jsonl", text, &reading);
    // All good lines are read: one per case plus the first.
    EXPECT_EQ(reading.records.size(), std::size(bad) + 1);
    // Only the bad lines count as skipped; blank lines are passed over without a count or a
    // problem.
    EXPECT_EQ(reading.linesSkipped, static_cast<long>(std::size(bad)));
    ASSERT_EQ(reading.problems.size(), std::size(bad));
    for (size_t i = 0; i < std::size(bad); ++i) {
        // good on line 1; then per case: bad, blank, good.
        std::string at = "st1.jsonl:" + std::to_string(2 + 3 * i) + ": ";
        EXPECT_EQ(reading.problems[i].compare(0, at.size(), at), 0) << reading.problems[i];
        EXPECT_NE(reading.problems[i].find(bad[i].why), std::string::npos) << reading.problems[i];
        EXPECT_NE(reading.problems[i].find("line skipped"), std::string::npos);
    }
    EXPECT_EQ(reading.records.back().source, "st1.jsonl:" + std::to_string(1 + 3 * std::size(bad)));
}

TEST(RecordFiles, CsvQuotingAndMalformedRows) {
    std::string header = CsvHeaderLine(3);
    std::string row = CsvRecordLine(MakeRecord({"a", "3"}));
    std::string multiLine = CsvRecordLine(MakeRecord({"a", "4", 1, 1, 0, 'f', 5, "line one\r\nline \"two\", end"}));
    std::string text = "\xEF\xBB\xBF\r\n" + header +             // lines 1-2: a byte-order mark and a blank line
                       row +                                     // 3
                       multiLine +                               // 4: its line ends written escaped
                       "2026-12-01T08:00:00Z,a,1,3\n" +          // 5: too few fields
                       "\"x\"y" + row.substr(row.find(',')) +    // 6: text after a closing quote
                       row.substr(0, row.size() - 1) + "\r\n" +  // 7: CRLF
                       "\"2026-12-01T08:00:00Z,a,1\n" +          // 8: a quote never closed, as a power cut leaves it
                       row;                                      // 9: read, the open quote above ended with its line
    RecordReading reading;
    ReadRecordText("st2.csv", text, &reading);
    ASSERT_EQ(reading.records.size(), 4u);
    EXPECT_EQ(reading.records[0].source, "st2.csv:3");
    EXPECT_EQ(reading.records[1].source, "st2.csv:4");
    // The reason's CR and LF were written as backslash escapes and are read back as those
    // two-character escapes, not as line ends.
    EXPECT_EQ(reading.records[1].steps[2].reason, "line one\\r\\nline \"two\", end");
    EXPECT_EQ(reading.records[2].source, "st2.csv:7");
    EXPECT_EQ(reading.records[3].source, "st2.csv:9");
    ASSERT_EQ(reading.problems.size(), 3u);
    // The line on 5 has four fields, and the message starts with that count before naming the
    // header's count.
    EXPECT_EQ(reading.problems[0].rfind("st2.csv:5: 4 fields where the header has ", 0), 0u) << reading.problems[0];
    EXPECT_EQ(reading.problems[1].rfind("st2.csv:6: text after the closing quote", 0), 0u) << reading.problems[1];
    EXPECT_EQ(reading.problems[2].rfind("st2.csv:8: a quoted field is not closed", 0), 0u) << reading.problems[2];
    EXPECT_EQ(reading.linesSkipped, 3);
}

TEST(RecordFiles, CsvFieldsOfTheWrongKind) {
    std::string header = CsvHeaderLine(3);
    std::string row = CsvRecordLine(MakeRecord({"a", "3"}));
    std::vector<std::string> fields;
    std::string problem;
    ASSERT_TRUE(SplitCsvLine(row.substr(0, row.size() - 1), &fields, &problem));
    std::vector<std::string> names;
    ASSERT_TRUE(SplitCsvLine(header.substr(0, header.size() - 1), &names, &problem));
    // Rebuilds the good row with one column's value swapped, matching columns by header name, so
    // each bad row breaks exactly one field.
    auto changed = [&](const std::string& column, const std::string& value) {
        std::string out;
        for (size_t i = 0; i < names.size(); ++i) {
            out += (i ? "," : "") + (names[i] == column ? value : fields[i]);
        }
        return out + "\n";
    };
    // Each pair is a CSV header name and a value of the wrong kind for it, one rule per row.
    const std::pair<std::string, std::string> bad[] = {
        {"round", "one"},       {"try", "-1"},         {"seconds", "fast"}, {"result", "ok"},
        {"time", "2026-12-01"}, {"step3_blocks", "x"}, {"repeat", "1.5"},
    };
    std::string text = header;
    for (const auto& b : bad) {
        text += changed(b.first, b.second);
    }
    text += row;
    RecordReading reading;
    ReadRecordText("f.csv", text, &reading);
    EXPECT_EQ(reading.records.size(), 1u);
    ASSERT_EQ(reading.problems.size(), std::size(bad));
    for (size_t i = 0; i < std::size(bad); ++i) {
        // Each problem starts with its file and line and then names the column as the header
        // spells it.
        EXPECT_EQ(reading.problems[i].rfind("f.csv:" + std::to_string(2 + i) + ": field `" + bad[i].first + "`", 0), 0u)
            << reading.problems[i];
    }
}

TEST(RecordFiles, FilesThatAreNotRecordFiles) {
    struct Case {
        std::string text;
        std::string problem;  // empty: read, with no records
    };
    const Case cases[] = {
        {"", ""},
        {"\n\n", ""},
        {"name,size\nx,1\n", "f:1: not a record file: no column `time` in its first line; file skipped"},
        {"\x89PNG\r\n\x1a\n", "f:1: not a record file"},
    };
    for (const Case& c : cases) {
        RecordReading reading;
        ReadRecordText("f", c.text, &reading);
        EXPECT_TRUE(reading.records.empty());
        if (c.problem.empty()) {
            EXPECT_TRUE(reading.problems.empty());
            // A file read without problems counts under filesRead; a skipped file counts under
            // filesUnread instead.
            EXPECT_EQ(reading.filesRead, 1);
        } else {
            ASSERT_EQ(reading.problems.size(), 1u);
            EXPECT_EQ(reading.problems[0].rfind(c.problem, 0), 0u) << reading.problems[0];
            EXPECT_EQ(reading.filesUnread, 1);
        }
    }
    RecordReading reading;
    ReadRecordFile("/nonexistent/records.jsonl", &reading);
    ASSERT_EQ(reading.problems.size(), 1u);
    // A path that cannot be opened gives one problem that starts with the path and counts the file
    // as unread.
    EXPECT_EQ(reading.problems[0].rfind("/nonexistent/records.jsonl: ", 0), 0u);
    EXPECT_EQ(reading.filesUnread, 1);
}

// A file is read a block at a time and counted as it is read: the same
// records, lines, problems and page as its whole text read at once, for lines
// that cross a block's end or span blocks, a byte-order mark, CRLF ends,
// blank and damaged lines and a last line without its end. Small blocks put
// every kind of line across their ends; the lines go to the parser in
// several batches.
TEST(RecordFiles, AFileReadInBlocksCountsAsItsWholeText) {
    // Blocks of 512 bytes are smaller than one record line, which the assert below checks, so
    // every line crosses at least one block end.
    const size_t BLOCK = 512;
    std::vector<Try> tries;
    for (int i = 0; i < 1200; ++i) {
        tries.push_back(Try{"st" + std::to_string(i % 3), std::to_string(3 + i % 8), 1 + i / 8, 1, i / 8,
                            "pfni"[i % 7 % 4], 22.5 + i % 5, "no output for " + std::to_string(i % 9) + " s",
                            "A" + std::to_string(i % 8)});
    }
    auto withCrlf = [](std::string text) {
        std::string out;
        for (char c : text) {
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return out;
    };
    // After the first line end past the middle it inserts a blank line, a line of spaces and a
    // broken JSON line.
    auto damaged = [](std::string text) {
        size_t at = text.find('\n', text.size() / 2);
        return text.substr(0, at + 1) + "\n  \n{\"broken\n" + text.substr(at + 1);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string json = RecordFile(tries, false), csv = RecordFile(tries, true);
    ASSERT_GT(json.find('\n'), BLOCK) << "a line must span blocks";
    const Case cases[] = {
        {"a.jsonl", json},
        {"b.csv", csv},
        {"c.jsonl", "\xEF\xBB\xBF" + withCrlf(json)},
        {"d.csv", "\n\xEF\xBB\xBF" + damaged(csv)},
        {"e.jsonl", damaged(json).substr(0, json.size() - 1)},
        {"f.csv", withCrlf(csv).substr(0, 3 * csv.size() / 4)},
        {"g.csv", "station,port\n" + csv},
    };
    const std::string dir = testsupport::MakeTempFolder("report-blocks-");
    for (const Case& c : cases) {
        const std::string path = WriteFile(dir, c.name, c.text);
        RecordReading whole;
        // The whole text read at once is the reference; its path is the same file's path, so
        // problems name the same file.
        ReadRecordText(path, c.text, &whole);
        ReportNumbers expected = CountReport(whole.records, ReportFilter{});
        ReportCounter counter;
        RecordReading blocks;
        blocks.counter = &counter;
        // Reading in blocks with a counter set sends the records to the counter, so blocks.records
        // stays empty.
        ReadRecordFile(path, &blocks, BLOCK);
        ReportNumbers got = counter.Count(ReportFilter{});
        EXPECT_TRUE(blocks.records.empty()) << c.name;
        EXPECT_EQ(blocks.problems, whole.problems) << c.name;
        EXPECT_EQ(blocks.linesSkipped, whole.linesSkipped) << c.name;
        EXPECT_EQ(blocks.filesRead, whole.filesRead) << c.name;
        EXPECT_EQ(blocks.filesUnread, whole.filesUnread) << c.name;
        // The counter saw exactly as many records as the whole read kept.
        EXPECT_EQ(got.recordsRead, static_cast<long>(whole.records.size())) << c.name;
        EXPECT_EQ(ReportText(got), ReportText(expected)) << c.name;
        EXPECT_EQ(ReportHtml(got, ReportSource{}), ReportHtml(expected, ReportSource{})) << c.name;
    }
}

TEST(RecordTime, RecordTimesAndFilterForms) {
    struct Case {
        const char* text;
        // When false, only the record form `YYYY-MM-DDThh:mm:ssZ` is accepted; when true, the
        // filter's shorter and zoned forms are accepted as well.
        bool shortForms;
        bool ok;
        int64_t seconds;
    };
    const Case cases[] = {
        {"2026-12-01T08:00:00Z", false, true, 1796112000},
        // A filter's forms; a record's time is the first form only.
        {"2026-12-01 08:00:00Z", true, true, 1796112000},
        {"2026-12-01 08:00:00Z", false, false, 0},
        {"2026-12-01T08:00:00.250Z", true, true, 1796112000},
        {"2026-12-01T09:30:00+01:30", true, true, 1796112000},
        {"2026-12-01T08:00:00", true, true, 1796112000},  // no zone: UTC, as the records are
        {"2026-12-01T08:00:00", false, false, 0},
        {"1970-01-01T00:00:00Z", false, true, 0},
        {"2024-02-29T00:00:00Z", false, true, 1709164800},
        {"2026-12-01", false, false, 0},
        {"2026-12-01", true, true, 1796083200},
        {"2026-12-01T08:00", true, true, 1796112000},
        {"2026-12-01T08:00", false, false, 0},
        {"2025-02-29T00:00:00Z", false, false, 0},
        {"2026-13-01T00:00:00Z", false, false, 0},
        {"2026-12-01T24:00:00Z", false, false, 0},
        {"2026-12-01T08:00:00Zjunk", false, false, 0},
        {"26-12-01", true, false, 0},
        {"", true, false, 0},
    };
    for (const Case& c : cases) {
        // -1 marks an untouched output; the value is only checked when parsing succeeds.
        int64_t seconds = -1;
        EXPECT_EQ(ParseUtcTime(c.text, c.shortForms, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
            // Turning the seconds back into UTC text must give the same date; for the +01:30 case,
            // 09:30 local time is still 2026-12-01 in UTC.
            EXPECT_EQ(UtcText(seconds).substr(0, 10), std::string(c.text).substr(0, 10)) << c.text;
        }
    }
}

}  // namespace
}  // namespace reporttest
