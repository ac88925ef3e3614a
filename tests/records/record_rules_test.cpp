// One rule per kind of value, the same for JSON and CSV: what a reader
// refuses and why, the UTC times it takes, and the escaping of control
// characters for a terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "record_builder.h"
#include "record_csv.h"
#include "record_json.h"
#include "record_time.h"
#include "terminal_text.h"

namespace {
// The sample record's JSON line with one value replaced (`path` "a.b" nests).
std::string JsonWith(const std::string& path, const std::string& value) {
    // ordered_json keeps the writer's key order, so the dumped line differs from the sample only
    // in the replaced value.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(JsonRecordLine(SampleRecord(1)));
    nlohmann::ordered_json* at = &json;
    size_t dot = path.find('.');
    // The step path has an array index and two dots, so it is handled before the general split,
    // which goes one level deep only.
    if (path == "steps.0.reason") {
        at = &json["steps"][0]["reason"];
    } else if (dot != std::string::npos) {
        // E.g. "adapter.latency_ms" reaches json["adapter"]["latency_ms"].
        at = &json[path.substr(0, dot)][path.substr(dot + 1)];
    } else {
        at = &json[path];
    }
    // Put in as text: some values (1e999) are no JSON number the library keeps.
    *at = "@VALUE@";
    std::string line = json.dump();
    // The quoted placeholder is 9 characters, so exactly it is swapped for the raw value text: a
    // number, a quoted string or null.
    return line.replace(line.find("\"@VALUE@\""), 9, value);
}

// Returns "read" when the line parses, else the reader's reason.
std::string JsonWhy(const std::string& line) {
    Record record;
    std::string why;
    return ParseJsonRecord(line, &record, &why) ? "read" : why;
}

// Rebuilds the sample's CSV line with one column's cell swapped, and returns "read" or the
// parser's reason.
std::string CsvWhy(const std::string& column, const std::string& cell) {
    CsvLayout layout = CurrentCsvLayout(2);
    std::string line = CsvRecordLine(SampleRecord(1));
    std::vector<std::string> cells;
    std::string why;
    EXPECT_TRUE(SplitCsvLine(line.substr(0, line.size() - 1), &cells, &why));
    std::string edited;
    // layout.names[i] pairs each split cell with its column name, so the sample line must have one
    // cell per layout column.
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string c = layout.names[i] == column ? cell : cells[i];
        bool quote = c.find_first_of(",\"") != std::string::npos;
        std::string quoted;
        for (char ch : c) {
            quoted += ch == '"' ? "\"\"" : std::string(1, ch);
        }
        edited += (i == 0 ? "" : ",") + (quote ? "\"" + quoted + "\"" : c);
    }
    Record record;
    return ParseCsvRecord(layout, edited, &record, &why) ? "read" : why;
}

// Each value is tried in both forms, and the same reason is expected from each. JSON names the
// dotted path, and puts a step's field after a prefix for the steps array. CSV names the column.
// round must lie in 1..2147483647, repeat and latency must be 0 or more, and seconds must be a
// finite number of at least zero.
TEST(RecordRules, EachFieldIsCheckedOnceTheSameWayInBothForms) {
    struct Case {
        const char* json;  // the JSON path
        const char* csv;   // the CSV column
        const char* jsonValue;
        const char* csvValue;
        const char* why;  // the same from either form, after "field `NAME` "
    } cases[] = {
        {"round", "round", "4294967297", "4294967297", "is above 2147483647"},
        {"round", "round", "0", "0", "is below 1"},
        {"round", "round", "-3", "-3", "is below 1"},
        {"round", "round", "1.5", "1.5", "is not a whole number"},
        {"try", "try", "\"2\"", "two", "is not a whole number"},
        {"repeat", "repeat", "-1", "-1", "is below 0"},
        {"adapter.latency_ms", "adapter_latency_ms", "-16", "-16", "is below 0"},
        {"seconds", "seconds", "-0.5", "-0.5", "is not a number of seconds"},
        {"seconds", "seconds", "\"12\"", "inf", "is not a number of seconds"},
        {"seconds", "seconds", nullptr, "1e999", "is not a number of seconds"},
        {"result", "result", "\"maybe\"", "maybe", "is neither passed nor failed"},
        {"time", "time", "\"2026-02-31T08:00:00Z\"", "2026-02-31T08:00:00Z",
         "is not a UTC time (2026-02-31T08:00:00Z)"},
        {"time", "time", "\"2026-12-31T23:59:60Z\"", "2026-12-31T23:59:60Z",
         "is not a UTC time (2026-12-31T23:59:60Z)"},
        {"time", "time", "\"2026-12-01 08:00:00\"", "2026-12-01 08:00:00", "is not a UTC time (2026-12-01 08:00:00)"},
        {"started_by", "started_by", "\"arrival-of-a-very-long-name\"", "arrival-of-a-very-long-name",
         "is longer than 16 characters"},
        {"steps.0.reason", "step1_reason", "\"NG\\u0000 after\"", nullptr,
         "holds a NUL character, which no database keeps"},
    };
    for (const Case& c : cases) {
        // No JSON value is given for a value only CSV can carry. 1e999 overflows a double, so the
        // whole JSON line fails to parse, and no field is named.
        if (c.jsonValue == nullptr) {
            // Out of a double's range: no JSON number the parser keeps.
            EXPECT_EQ(JsonWhy(JsonWith(c.json, c.csvValue)), "not a JSON record") << c.csvValue;
        } else {
            std::string json = JsonWhy(JsonWith(c.json, c.jsonValue));
            std::string name = std::string(c.json) == "steps.0.reason" ? "reason" : c.json;
            std::string prefix = std::string(c.json) == "steps.0.reason" ? "a step of field `steps`: " : "";
            EXPECT_EQ(json, prefix + "field `" + name + "` " + c.why) << c.json << " " << c.jsonValue;
        }
        if (c.csvValue != nullptr) {
            EXPECT_EQ(CsvWhy(c.csv, c.csvValue), std::string("field `") + c.csv + "` " + c.why) << c.csvValue;
        }
    }
    // A NUL cannot come from a CSV text read as a C string, but a byte can.
    EXPECT_EQ(CsvWhy("step1_reason", std::string("NG\0x", 4)),
              "field `step1_reason` holds a NUL character, which no database keeps");
    // A step outcome is checked against a fixed set, and the bad value is quoted in the reason.
    EXPECT_EQ(CsvWhy("step2_outcome", "great"), "field `step2_outcome` is not a step outcome (great)");
}

TEST(RecordRules, ATextIsReadOnlyWhenBothFormsHoldItInItsColumn) {
    // A CSV cell can hold any bytes; JSON and a database's text only UTF-8.
    struct Case {
        std::string cell;
        const char* why;  // after "field `adapter_serial` "; nullptr: read
    } utf8[] = {
        {"A1\xff", "is not UTF-8 text"},
        {"A1\x80", "is not UTF-8 text"},          // a continuation byte alone
        {"\xe6\x97", "is not UTF-8 text"},         // a character cut short
        {"\xc0\xaf", "is not UTF-8 text"},         // an overlong "/"
        {"\xed\xa0\x80", "is not UTF-8 text"},     // a surrogate
        {"\xf4\x90\x80\x80", "is not UTF-8 text"}, // past U+10FFFF
        {"\x83\x5c", "is not UTF-8 text"},         // Shift_JIS
        {"日本\xf0\x9f\x94\x8c", nullptr},
    };
    // Each malformed byte pattern in the serial is refused. Text mixing CJK characters and a
    // four-byte character is read.
    for (const Case& c : utf8) {
        EXPECT_EQ(CsvWhy("adapter_serial", c.cell), c.why ? std::string("field `adapter_serial` ") + c.why : "read")
            << c.cell;
    }

    // CSV writes a control character as its escape, which the column must
    // hold too: started_by takes 16 characters.
    struct Length {
        std::string text;
        bool read;
    } lengths[] = {
        {std::string(14, 'k') + "\n", true},
        {std::string(15, 'k') + "\n", false},
        {std::string(12, 'k') + "\x01", true},
        {std::string(13, 'k') + "\x01", false},
    };
    // The limit counts the escaped form. A newline costs two characters, so 14 k's plus one make
    // 16 and are read, while 15 make 17. \x01 costs four, so 12 are read and 13 are not. JSON must
    // refuse exactly the same texts.
    for (const Length& c : lengths) {
        std::string why = c.read ? "read" : "field `started_by` is longer than 16 characters";
        // nlohmann::json(text).dump() yields a quoted JSON string with the control character
        // escaped, the raw JSON text that JsonWith splices in.
        EXPECT_EQ(JsonWhy(JsonWith("started_by", nlohmann::json(c.text).dump())), why) << c.text;
        EXPECT_EQ(CsvWhy("started_by", c.text), why) << c.text;
        if (c.read) {
            // The record as CSV writes it, escape and all, reads back.
            Record record = SampleRecord(1);
            record.startedBy = c.text;
            std::string line = CsvRecordLine(record);
            Record again;
            EXPECT_TRUE(ParseCsvRecord(CurrentCsvLayout(2), line.substr(0, line.size() - 1), &again, &why)) << why;
            // Writing the re-read record must give the same bytes again.
            EXPECT_EQ(CsvRecordLine(again), line);
        }
    }
}

// Values at the edges of their ranges must read: round at 2147483647, repeat and seconds at zero,
// seconds at 1e308, latency null, a leap day, and a 255-character station.
TEST(RecordRules, ValuesAtTheEdgesOfTheirRangeRead) {
    struct Case {
        const char* path;
        std::string value;
    } cases[] = {{"round", "2147483647"},
                 {"repeat", "0"},
                 {"seconds", "0"},
                 {"seconds", "1e308"},
                 {"adapter.latency_ms", "null"},
                 {"time", "\"2028-02-29T23:59:59Z\""},
                 {"station", "\"" + std::string(255, 'x') + "\""}};
    for (const Case& c : cases) {
        EXPECT_EQ(JsonWhy(JsonWith(c.path, c.value)), "read") << c.path << " " << c.value;
    }
}

// The strict form takes only whole seconds with Z. shortForms also takes a date alone, a space for
// T without seconds, an offset and a fraction. A leap second and hour 24 fail either way. An
// offset is subtracted, so 09:00+01:00 gives the same 1796112000 as 08:00Z. A fraction is dropped,
// and a date alone is midnight, 28800 seconds before that.
TEST(RecordRules, UtcTimesInTheRecordsFormOnlyOrAsAFilterIsTyped) {
    struct Case {
        const char* text;
        bool shortForms;
        bool ok;
        int64_t seconds;
    } cases[] = {
        {"2026-12-01T08:00:00Z", false, true, 1796112000},
        {"2024-02-29T00:00:00Z", false, true, 1709164800},
        {"2026-02-29T00:00:00Z", false, false, 0},
        {"2026-04-31T00:00:00Z", false, false, 0},
        {"2026-12-31T23:59:60Z", false, false, 0},
        {"2026-12-01T24:00:00Z", false, false, 0},
        {"2026-12-01T08:00:00", false, false, 0},
        {"2026-12-01T08:00:00+09:00", false, false, 0},
        {"2026-12-01T08:00:00.5Z", false, false, 0},
        {"2026-12-01", false, false, 0},
        {"2026-12-01", true, true, 1796083200},
        {"2026-12-01 08:00", true, true, 1796112000},
        {"2026-12-01T09:00:00+01:00", true, true, 1796112000},
        {"2026-12-01T08:00:00.25Z", true, true, 1796112000},
        {"2026-12-31T23:59:60Z", true, false, 0},
    };
    for (const Case& c : cases) {
        int64_t seconds = 0;
        EXPECT_EQ(ParseUtcTime(c.text, c.shortForms, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
            // UtcText must give back the input's date part. For the offset case this holds because
            // its UTC date does not change.
            EXPECT_EQ(UtcText(seconds).substr(0, 10), std::string(c.text).substr(0, 10)) << c.text;
        }
        UtcTime time;
        // The UtcTime overload takes only the strict form, so a case valid only with short forms
        // must fail it.
        EXPECT_EQ(ParseUtcTime(c.text, &time), c.ok && !c.shortForms) << c.text;
    }
}

// Control bytes, including NUL, ESC, BEL and DEL, are expected as \r, \n and \t, or else as \x and
// two hex digits. Bytes from 0x80 up pass through unchanged, whether or not they form UTF-8.
TEST(RecordRules, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text;
        const char* shown;
    } cases[] = {
        {"NG at block 5", "NG at block 5"},
        {std::string("NG\0after", 8), "NG\\x00after"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"a\r\nb\tc\x7f", "a\\r\\nb\\tc\\x7f"},
        {"\x83\x5c ソ", "\x83\x5c ソ"},  // Shift_JIS and UTF-8 bytes as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown);
    }
}
}  // namespace
