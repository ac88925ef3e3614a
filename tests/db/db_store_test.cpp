// RecordDb against a real server: records stored and read back field for
// field, a record sent twice kept once, a record the database cannot hold
// refused without holding up the others, and the tables made or named.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "record_db.h"
#include "record_json.h"
#include "record_rows.h"

namespace {
// A record line as the station writes it, varied by `n`.
std::string RecordLine(int n, const std::string& result = "passed") {
    RecordRow row;
    row.time = "2026-12-13T03:0" + std::to_string(n % 10) + ":1" + std::to_string(n % 10) + "Z";
    row.station = n % 2 == 0 ? "line-a" : "line-b";
    row.round = n + 1;  // rounds count from 1
    row.port = n == 3 ? "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0" : std::to_string(n);
    row.device = "/dev/ttyUSB" + std::to_string(n);
    row.tryNumber = 1 + n % 2;
    row.startedBy = "arrival";
    row.adapterVendorId = "0403";
    row.adapterProductId = "6001";
    row.adapterManufacturer = "FTDI";
    row.adapterProduct = "FT232R USB UART";
    row.adapterSerial = "A" + std::to_string(n);
    row.adapterLocation = "1-1." + std::to_string(n) + ":1.0";
    row.adapterLatencyMs = n % 2 == 1 ? std::optional<int>(16) : std::nullopt;
    row.repeat = n % 3;
    row.passed = result == "passed";
    row.seconds = 23.1234 + n;
    row.part1Sha256 = std::string(64, 'a');
    row.part2Sha256 = std::string(64, 'b');
    for (int s = 0; s < n % 4; ++s) {
        row.steps.push_back({"glyphcheck1", s == 0 ? "failed" : "skipped", 118 - s,
                             s == 0 ? "ERROR(CPU側で検出：FILE NOT FOUND) \"quoted\", 𝄞" : ""});
    }
    // The board's serial and the station's facts, some empty; a step that
    // ran has its seconds, a skipped one none.
    row.unit = n % 2 == 0 ? "U-" + std::to_string(n) : "";
    row.lot = "L" + std::to_string(n % 3);
    row.operatorName = n % 3 == 0 ? "" : "加藤";
    row.software = "glyphstation 1." + std::to_string(n);
    if (!row.steps.empty()) {
        row.steps[0].seconds = 1.25 + n;
    }
    std::string line = RecordRowJson(row);
    return line.substr(0, line.size() - 1);
}

std::vector<RecordRow> Rows(const std::vector<std::string>& lines) {
    std::vector<RecordRow> rows;
    for (const std::string& line : lines) {
        RecordRow row;
        std::string error;
        EXPECT_TRUE(ParseJsonRecord(line, &row, &error)) << error;
        row.id = RecordLineId(line);
        rows.push_back(row);
    }
    return rows;
}

using RecordDbTest = DbTest;

// What a batch came to, verdict by verdict.
struct StoreCounts {
    long long stored = 0;
    long long already = 0;
    long long refused = 0;
    std::string refusal;  // the first refused record's reason
};

bool StoreBatch(RecordDb* db, const std::vector<RecordRow>& rows, StoreCounts* counts, std::string* error) {
    std::vector<RecordVerdict> verdicts;
    if (!db->Store(rows, &verdicts, error)) {
        return false;
    }
    EXPECT_EQ(verdicts.size(), rows.size());
    for (const RecordVerdict& v : verdicts) {
        counts->stored += v.verdict == StoreVerdict::STORED ? 1 : 0;
        counts->already += v.verdict == StoreVerdict::ALREADY ? 1 : 0;
        if (v.verdict == StoreVerdict::REFUSED && counts->refused++ == 0) {
            counts->refusal = v.reason;
        }
    }
    return true;
}

TEST_F(RecordDbTest, StoresEveryFieldAndKeepsOneCopyPerRecord) {
    std::vector<std::string> lines;
    for (int n = 0; n < 8; ++n) {
        lines.push_back(RecordLine(n));
    }
    RecordDb db;
    std::string error;
    ASSERT_TRUE(db.Connect(Connection(), &error)) << error;
    ASSERT_TRUE(db.EnsureTables(true, &error)) << error;
    StoreCounts first;
    ASSERT_TRUE(StoreBatch(&db, Rows(lines), &first, &error)) << error;
    EXPECT_EQ(first.stored, 8);

    // The same batch again, and one that mixes old and new: nothing doubled.
    StoreCounts again;
    ASSERT_TRUE(StoreBatch(&db, Rows(lines), &again, &error)) << error;
    EXPECT_EQ(again.stored, 0);
    EXPECT_EQ(again.already, 8);
    lines.push_back(RecordLine(8));
    StoreCounts mixed;
    ASSERT_TRUE(StoreBatch(&db, Rows({lines[2], lines[8], lines[5]}), &mixed, &error)) << error;
    EXPECT_EQ(mixed.stored, 1);
    EXPECT_EQ(mixed.already, 2);
    EXPECT_EQ(Query("SELECT count(*), count(DISTINCT record_id) FROM glyph_record"), "9|9\n");

    // Read back, each row is the line it came from, byte for byte.
    std::vector<std::string> read;
    ASSERT_TRUE(ReadDatabaseRecordLines(Connection(), RecordFilter(), &read, &error)) << error;
    ASSERT_EQ(read.size(), lines.size());
    std::multiset<std::string> expected(lines.begin(), lines.end());
    std::multiset<std::string> got;
    for (const std::string& line : read) {
        got.insert(line.substr(0, line.size() - 1));
    }
    EXPECT_EQ(got, expected);
    // Times are UTC timestamps in the table, not text.
    EXPECT_EQ(Query("SELECT began_at FROM glyph_record WHERE round_number = 5"), "2026-12-13 03:04:14\n");
}

TEST_F(RecordDbTest, FiltersByTimeAndStation) {
    std::vector<std::string> lines;
    for (int n = 0; n < 8; ++n) {
        lines.push_back(RecordLine(n));
    }
    RecordDb db;
    std::string error;
    StoreCounts counts;
    ASSERT_TRUE(db.Connect(Connection(), &error) && db.EnsureTables(true, &error) &&
                StoreBatch(&db, Rows(lines), &counts, &error))
        << error;
    struct Case {
        RecordFilter filter;
        std::vector<int> rounds;  // record n has round n + 1
    };
    const Case cases[] = {
        {{"2026-12-13T03:02:00Z", "2026-12-13T03:05:00Z", {}}, {3, 4, 5}},
        {{"", "", {"line-a"}}, {1, 3, 5, 7}},
        {{"2026-12-13T03:03:00Z", "", {"line-b"}}, {4, 6, 8}},
        {{"", "2026-12-13T03:02:00Z", {"line-b", "line-a"}}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<RecordRow> rows;
        ASSERT_TRUE(db.Read(c.filter, &rows, &error)) << error;
        std::vector<int> rounds;
        for (const RecordRow& row : rows) {
            rounds.push_back(row.round);
        }
        EXPECT_EQ(rounds, c.rounds) << c.filter.since << " " << c.filter.until << " " << c.filter.stations.size();
    }
    std::vector<RecordRow> rows;
    EXPECT_FALSE(db.Read({"yesterday", "", {}}, &rows, &error));
}

TEST_F(RecordDbTest, RecordsReachTheSinkOneAtATimeWholeAndASinkCanStopTheReading) {
    std::vector<std::string> lines;
    for (int n = 0; n < 8; ++n) {
        lines.push_back(RecordLine(n));  // 0 to 3 steps each
    }
    RecordDb db;
    std::string error;
    StoreCounts counts;
    ASSERT_TRUE(db.Connect(Connection(), &error) && db.EnsureTables(true, &error) &&
                StoreBatch(&db, Rows(lines), &counts, &error))
        << error;
    // Oldest first, each with all its steps as the line had them.
    std::vector<std::string> got;
    ASSERT_TRUE(db.Read(
        RecordFilter(),
        [&](Record&& record, std::string*) {
            std::string line = JsonRecordLine(record);
            got.push_back(line.substr(0, line.size() - 1));
            return true;
        },
        &error))
        << error;
    EXPECT_EQ(got, lines);  // record n began at 03:0n, so `lines` is oldest first

    // A sink that has had enough ends the reading with its own word; the
    // connection reads again after it.
    int taken = 0;
    EXPECT_FALSE(db.Read(
        RecordFilter(),
        [&](Record&&, std::string* why) {
            *why = "the count is full";
            return ++taken < 3;
        },
        &error));
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(error, "the count is full");
    std::vector<RecordRow> rows;
    ASSERT_TRUE(db.Read(RecordFilter(), &rows, &error)) << error;
    EXPECT_EQ(rows.size(), lines.size());
}

TEST_F(RecordDbTest, ARecordTheDatabaseCannotHoldIsRefusedAndTheOthersGo) {
    RecordDb db;
    std::string error;
    ASSERT_TRUE(db.Connect(Connection(), &error) && db.EnsureTables(true, &error)) << error;
    // A station name longer than its column: no reader makes one, so made here.
    std::vector<RecordRow> rows = Rows({RecordLine(1), RecordLine(2), RecordLine(3)});
    rows[1].station = std::string(300, 'x');
    StoreCounts counts;
    ASSERT_TRUE(StoreBatch(&db, rows, &counts, &error)) << error;
    EXPECT_EQ(counts.stored, 2);
    EXPECT_EQ(counts.refused, 1);
    EXPECT_NE(counts.refusal.find("[22001]"), std::string::npos) << counts.refusal;
    EXPECT_EQ(Query("SELECT count(*) FROM glyph_record"), "2\n");
}

TEST_F(RecordDbTest, MissingTablesAreMadeOrTheirFileNamed) {
    RecordDb db;
    std::string error;
    ASSERT_TRUE(db.Connect(Connection(), &error)) << error;
    EXPECT_FALSE(db.EnsureTables(false, &error));
    EXPECT_NE(error.find("packaging/database/glyphstation-schema.sql"), std::string::npos) << error;
    EXPECT_TRUE(db.Connected());  // a missing table is no broken connection
    EXPECT_TRUE(db.EnsureTables(true, &error)) << error;
    EXPECT_TRUE(db.EnsureTables(false, &error)) << error;
    EXPECT_EQ(Query("SELECT count(*) FROM pg_indexes WHERE tablename IN ('glyph_record', 'glyph_step')"), "8\n");
}
}  // namespace
