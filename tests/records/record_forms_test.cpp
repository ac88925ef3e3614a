// A record in its two forms: the bytes each writer makes, the same record
// read back from either, older layouts read, one line per record whatever
// its texts hold, and a damaged line costing only itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "record_builder.h"
#include "record_csv.h"
#include "record_file.h"
#include "record_json.h"

namespace {
// The exact line the JSON writer must produce for SampleRecord(1). Keys come in a fixed order, and
// the adapter's facts sit in one nested object. Quotes in texts are escaped with a backslash,
// non-ASCII text stays as UTF-8 bytes, and a step with no time is written as null.
const std::string JSON_LINE =
    "{\"time\":\"2026-12-13T03:04:11Z\",\"station\":\"line-a\",\"round\":1,"
    "\"port\":\"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0\",\"device\":\"/dev/ttyUSB0\",\"try\":2,"
    "\"started_by\":\"key\",\"adapter\":{\"vendor_id\":\"0403\",\"product_id\":\"6001\",\"manufacturer\":\"FTDI, "
    "Inc.\",\"product\":\"FT232R \\\"USB\\\" UART\",\"serial\":\"A12345\",\"location\":\"1-1.2:1.0\","
    "\"latency_ms\":16},\"repeat\":1,\"result\":\"failed\",\"seconds\":23.125,\"part1_sha256\":\"" +
    std::string(64, 'a') + "\",\"part2_sha256\":\"" + std::string(64, 'b') +
    "\",\"unit\":\"U-0042, rev \\\"B\\\"\",\"lot\":\"L7\",\"operator\":\"Sato\",\"software\":\"1.4-3-gabc123\","
    "\"slot\":\"\",\"steps\":[{\"tool\":\"glyphcheck1\",\"outcome\":\"failed\",\"blocks\":118,\"reason\":\"ERROR(CPU側で検出：A, "
    "\\\"B\\\")\",\"seconds\":20.5},{\"tool\":\"glyphcheck2\",\"outcome\":\"skipped\",\"blocks\":0,\"reason\":\"\","
    "\"seconds\":null}]}\n";

// Each step adds five columns prefixed by its number, so CsvHeaderLine(2) yields the step1_ and
// step2_ groups. Columns added later follow at the end.
const std::string CSV_HEADER =
    "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256,step1_tool,step1_outcome,"
    "step1_blocks,step1_reason,step1_seconds,step2_tool,step2_outcome,step2_blocks,step2_reason,step2_seconds,"
    "started_by,adapter_vendor_id,adapter_product_id,adapter_manufacturer,adapter_product,adapter_serial,"
    "adapter_location,repeat,adapter_latency_ms,unit,lot,operator,software,slot\n";
// The same record in those columns. A cell holding a comma or a quote is wrapped in quotes, with
// its inner quotes doubled. An empty text or a missing step time is an empty cell, which is why
// the line ends in a comma before the empty slot.
const std::string CSV_LINE =
    "2026-12-13T03:04:11Z,line-a,1,/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0,"
    "/dev/ttyUSB0,2,failed,23.125," +
    std::string(64, 'a') + "," + std::string(64, 'b') +
    ",glyphcheck1,failed,118,\"ERROR(CPU側で検出：A, \"\"B\"\")\",20.5,glyphcheck2,skipped,0,,,key,"
    "0403,6001,\"FTDI, Inc.\",\"FT232R \"\"USB\"\" UART\",A12345,1-1.2:1.0,1,16,\"U-0042, rev \"\"B\"\"\",L7,Sato,"
    "1.4-3-gabc123,\n";
// The columns before the station's facts, the unit and the steps' seconds;
// the same board's record in them.
const std::string OLDER_CSV_HEADER =
    "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256,step1_tool,step1_outcome,"
    "step1_blocks,step1_reason,step2_tool,step2_outcome,step2_blocks,step2_reason,started_by,adapter_vendor_id,"
    "adapter_product_id,adapter_manufacturer,adapter_product,adapter_serial,adapter_location,repeat,"
    "adapter_latency_ms\n";
const std::string OLDER_CSV_LINE =
    "2026-12-13T03:04:11Z,line-a,1,/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0,"
    "/dev/ttyUSB0,2,failed,23.125," +
    std::string(64, 'a') + "," + std::string(64, 'b') +
    ",glyphcheck1,failed,118,\"ERROR(CPU側で検出：A, \"\"B\"\")\",glyphcheck2,skipped,0,,key,"
    "0403,6001,\"FTDI, Inc.\",\"FT232R \"\"USB\"\" UART\",A12345,1-1.2:1.0,1,16\n";

// Both inputs carry their newline, which is cut off first because the readers take a line without
// its end. A failed read is reported, but a record is still returned, so the caller's comparisons
// go on.
Record FromCsv(const std::string& header, const std::string& line) {
    CsvLayout layout;
    std::string why;
    EXPECT_TRUE(ReadCsvHeader(header.substr(0, header.size() - 1), &layout, &why)) << why;
    Record record;
    EXPECT_TRUE(ParseCsvRecord(layout, line.substr(0, line.size() - 1), &record, &why)) << why;
    return record;
}

// The same for a JSON line: the newline is stripped, and the reader's reason is printed if it
// refuses.
Record FromJson(const std::string& line) {
    Record record;
    std::string why;
    EXPECT_TRUE(ParseJsonRecord(line.substr(0, line.size() - 1), &record, &why)) << why;
    return record;
}

// CsvHeaderLine takes a step count; 2 matches the two steps of the sample record.
TEST(RecordForms, EachWriterMakesTheBytesTheLogsHold) {
    EXPECT_EQ(JsonRecordLine(SampleRecord(1)), JSON_LINE);
    EXPECT_EQ(CsvHeaderLine(2), CSV_HEADER);
    EXPECT_EQ(CsvRecordLine(SampleRecord(1)), CSV_LINE);
}

// Whichever form a record is read from, writing it again in both forms must give both original
// lines byte for byte. Any field a reader lost or changed would show here.
TEST(RecordForms, EitherFormReadsBackToTheSameRecord) {
    for (const Record& record : {FromJson(JSON_LINE), FromCsv(CSV_HEADER, CSV_LINE)}) {
        EXPECT_EQ(JsonRecordLine(record), JSON_LINE);
        EXPECT_EQ(CsvRecordLine(record), CSV_LINE);
        // The time text is also parsed into start as seconds since the Unix epoch.
        EXPECT_EQ(record.start, 1797131051);  // 2026-12-13T03:04:11Z
    }
}

// Both writers must write seconds the same way: at most four decimals, rounded, zero as "0.0", and
// a huge value in exponent form. So 1.23456 becomes "1.2346", and 0.00004 rounds to "0.0".
TEST(RecordForms, SecondsKeepTheSameDigitsInBothForms) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{1.23456, "1.2346"}, {12.5, "12.5"}, {0, "0.0"}, {0.00004, "0.0"}, {1e308, "1e+308"}};
    for (const Case& c : cases) {
        Record record = SampleRecord(1);
        record.seconds = c.seconds;
        std::string json = JsonRecordLine(record);
        std::string csv = CsvRecordLine(record);
        // In CSV, seconds follows the result cell, "failed" for the sample. Step 1's outcome is
        // also "failed" but is followed by its blocks, so ",failed,<text>," can only match the
        // record's seconds.
        EXPECT_NE(json.find(std::string("\"seconds\":") + c.text + ","), std::string::npos) << json;
        EXPECT_NE(csv.find(std::string(",failed,") + c.text + ","), std::string::npos) << csv;
        // Both readers must agree on the rounded value, e.g. 1.2346 for 1.23456, not on the
        // original double.
        EXPECT_EQ(FromCsv(CSV_HEADER, csv).seconds, FromJson(json).seconds) << c.text;
    }
}

// The adapter's latency timer: a number, or an empty cell (CSV) and null
// (JSON) where the driver has none, read back as written; a file begun
// before its column goes without it and the columns after it.
TEST(RecordForms, TheLatencyIsANumberOrNone) {
    // A layout cut just before adapter_latency_ms stands for a file begun before that column.
    // Names and columns are cut together so they keep the same length.
    CsvLayout before = CurrentCsvLayout(2);
    size_t kept = static_cast<size_t>(std::find(before.names.begin(), before.names.end(), "adapter_latency_ms") -
                                      before.names.begin());
    ASSERT_LT(kept, before.names.size());
    before.names.resize(kept);
    before.columns.resize(kept);
    // csvAt+3 is the comma after the two digits, so the splice below swaps only the latency cell.
    const size_t csvAt = CSV_LINE.find(",16,");  // the repeat count, then the latency
    // jsonAt is just past the key. The splice replaces two characters, which matches the sample's
    // two-digit latency.
    const size_t jsonAt = JSON_LINE.find("\"latency_ms\":16") + std::string("\"latency_ms\":").size();
    struct Case {
        std::optional<int> latencyMs;
        const char* csv;
        const char* json;
    } cases[] = {{16, "16", "16"}, {1, "1", "1"}, {std::nullopt, "", "null"}};
    for (const Case& c : cases) {
        Record record = SampleRecord(1);
        record.adapterLatencyMs = c.latencyMs;
        const std::string csv = CSV_LINE.substr(0, csvAt) + "," + c.csv + CSV_LINE.substr(csvAt + 3);
        const std::string json = JSON_LINE.substr(0, jsonAt) + c.json + JSON_LINE.substr(jsonAt + 2);
        EXPECT_EQ(CsvRecordLine(record), csv) << c.json;
        // Written in the cut layout, the line must end after the repeat cell for every latency
        // value, since that column and all later ones are left out.
        EXPECT_EQ(CsvRecordLine(record, before), CSV_LINE.substr(0, csvAt) + "\n") << c.json;
        EXPECT_EQ(JsonRecordLine(record), json);
        // An empty CSV cell and JSON null must both read back as no value, not zero.
        EXPECT_EQ(FromCsv(CSV_HEADER, csv).adapterLatencyMs, c.latencyMs) << c.json;
        EXPECT_EQ(FromJson(json).adapterLatencyMs, c.latencyMs) << c.json;
    }
}

// A reason holding CR LF, quotes and a comma must still leave each form on one physical line, with
// its only newline at the end.
TEST(RecordForms, ALineEndInATextStaysOnTheRecordsLine) {
    Record record = SampleRecord(1);
    record.steps[0].reason = "line one\r\nline \"two\", end";
    std::string csv = CsvRecordLine(record);
    EXPECT_EQ(csv.find('\n'), csv.size() - 1) << csv;
    // In CSV the line end is written as the escapes \r\n inside the quoted cell, and the quotes
    // are doubled as usual.
    EXPECT_NE(csv.find(",\"line one\\r\\nline \"\"two\"\", end\","), std::string::npos) << csv;
    std::string json = JsonRecordLine(record);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << json;
    EXPECT_EQ(FromJson(json).steps[0].reason, record.steps[0].reason);
}

TEST(RecordForms, OlderRecordsReadWithTheirMissingFieldsAbsent) {
    // Before the adapter, the starter and the repeat count; before latency;
    // before the unit, the station's facts and the steps' seconds.
    Record json = FromJson(
        "{\"time\":\"2026-12-01T08:00:00Z\",\"station\":\"a\",\"round\":1,\"port\":\"3\",\"try\":1,\"result\":"
        "\"passed\","
        "\"seconds\":2,\"steps\":[{\"tool\":\"glyphload2\",\"outcome\":\"passed\"}]}\n");
    // Fields absent from the old line read as empty text, zero or no value. A step's missing
    // blocks read as 0, and its missing seconds as no value, not zero.
    EXPECT_EQ(json.startedBy, "");
    EXPECT_EQ(json.adapterSerial, "");
    EXPECT_EQ(json.repeat, 0);
    EXPECT_FALSE(json.adapterLatencyMs.has_value());
    EXPECT_EQ(json.steps.at(0).blocks, 0);
    EXPECT_EQ(json.unit + json.lot + json.operatorName + json.software, "");
    EXPECT_FALSE(json.steps.at(0).seconds.has_value());

    // Each earlier CSV layout: read, taken as earlier, and written in its
    // own columns.
    const struct {
        std::string header;
        std::string line;
        bool hasLatency;
    } layouts[] = {
        {OLDER_CSV_HEADER, OLDER_CSV_LINE, true},
        {OLDER_CSV_HEADER.substr(0, OLDER_CSV_HEADER.rfind(",adapter_latency_ms")) + "\n",
         OLDER_CSV_LINE.substr(0, OLDER_CSV_LINE.rfind(",16")) + "\n", false},
    };
    // For each older layout, the reader must fill the columns it has and leave the rest empty. The
    // layout must count as earlier only against the current two-step layout. Writing the sample in
    // it must reproduce the old line exactly.
    for (const auto& layout : layouts) {
        Record csv = FromCsv(layout.header, layout.line);
        // Only the first layout keeps the latency column, so only it reads a value.
        EXPECT_EQ(csv.adapterLatencyMs.has_value(), layout.hasLatency);
        EXPECT_EQ(csv.adapterSerial, "A12345");
        EXPECT_EQ(csv.unit, "");
        EXPECT_FALSE(csv.steps.at(0).seconds.has_value());

        CsvLayout older;
        std::string why;
        ASSERT_TRUE(ReadCsvHeader(layout.header.substr(0, layout.header.size() - 1), &older, &why)) << why;
        EXPECT_TRUE(IsEarlierCsvLayout(older, CurrentCsvLayout(2)));
        // A step count of 3 or 1 gives other step columns, so the older header matches neither.
        EXPECT_FALSE(IsEarlierCsvLayout(older, CurrentCsvLayout(3)));
        EXPECT_FALSE(IsEarlierCsvLayout(older, CurrentCsvLayout(1)));
        EXPECT_EQ(CsvHeaderLine(older), layout.header);
        EXPECT_EQ(CsvRecordLine(SampleRecord(1), older), layout.line);
    }
}

// The cases expect a header with a column the current layout lacks, or with two columns in swapped
// order, not to count as earlier. Leaving columns out, as the older headers above do, is allowed.
TEST(RecordForms, ALayoutWithColumnsMovedOrAddedIsNoEarlierLayout) {
    const std::string headers[] = {
        // a column the current layout lacks
        "time,station,round,port,device,try,result,seconds,part1_sha256,part2_sha256,step1_tool,step1_outcome,"
        "step1_blocks,step1_reason,step2_tool,step2_outcome,shift",
        // two columns swapped
        "station,time,round,port,device,try,result,seconds,part1_sha256,part2_sha256,step1_tool,step1_outcome,"
        "step1_blocks,step1_reason,step2_tool,step2_outcome",
    };
    for (const std::string& header : headers) {
        CsvLayout layout;
        std::string why;
        ASSERT_TRUE(ReadCsvHeader(header, &layout, &why)) << why;
        EXPECT_FALSE(IsEarlierCsvLayout(layout, CurrentCsvLayout(2))) << header;
    }
}

TEST(RecordForms, ADamagedLineIsNamedAndTheLinesAfterItStillRead) {
    Record edited = SampleRecord(2);
    std::string damaged = CsvRecordLine(edited);
    // The quoted reason now closes after "block 5" and more text follows, which the CSV splitter
    // refuses.
    damaged.replace(damaged.find("ERROR"), 5, "NG at block 5\" (edited)");
    std::string text = "\xEF\xBB\xBF" + CSV_HEADER + CsvRecordLine(SampleRecord(1)) + damaged +
                       CsvRecordLine(SampleRecord(3)) + "\n" + CsvRecordLine(SampleRecord(4));
    std::vector<int> read;
    std::vector<std::string> problems;
    RecordFileEvents events;
    events.record = [&](int line, Record&& record) { read.push_back(line * 10 + record.round); };
    events.damaged = [&](int line, const std::string& why) { problems.push_back(std::to_string(line) + ": " + why); };
    int whyLine = 0;
    std::string why;
    ASSERT_TRUE(ReadRecordLines("lot.csv", text, events, &whyLine, &why)) << why;
    EXPECT_EQ(read, (std::vector<int>{21, 43, 64}));
    EXPECT_EQ(problems, std::vector<std::string>{"3: text after the closing quote of a field"});
}

TEST(RecordForms, AFileIsReadInTheFormItsContentOrElseItsNameSays) {
    struct Case {
        const char* name;
        const char* firstLine;
        LogFormat format;
    } cases[] = {
        {"lot.csv", "", LogFormat::CSV},
        {"LOT.CSV", "", LogFormat::CSV},
        {"lot.jsonl", "", LogFormat::JSON_LINES},
        {"lot", "", LogFormat::JSON_LINES},
        {"lot.csv", "{\"time\":1}", LogFormat::JSON_LINES},  // JSON Lines under a CSV name
        {"lot.jsonl", "time,station", LogFormat::CSV},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideLogFormat(c.name, c.firstLine), c.format) << c.name << " " << c.firstLine;
    }
    // FirstLineOf must skip a byte order mark and lines of only whitespace, and return the first
    // line with content without its CR LF.
    EXPECT_EQ(FirstLineOf("\xEF\xBB\xBF\r\n  \n{\"a\":1}\r\nx"), "{\"a\":1}");
}
}  // namespace
