// glyphstation --send against a real server: a record the database refuses
// (an index it overflows, a column an administrator added) is kept aside
// alone, the others go, and it goes once the database is mended; a frozen
// server never holds --send for good; a log that cannot be read is a usage
// error; no secret of the connection reaches the screen.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db_fixture.h"
#include "e2e_support.h"
#include "file_text.h"
#include "record_builder.h"
#include "record_db.h"
#include "record_rows.h"
#include "station_process.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;

// A record line as the station writes it, with a step whose reason is
// `reason`.
std::string Line(int n, const std::string& reason = "ERROR(CPU側で検出：FILE NOT FOUND)",
                 const std::string& time = "2026-12-13T03:04:05Z", int tryNumber = 1) {
    RecordRow row = PlainRecord(n);
    row.time = time;
    row.tryNumber = tryNumber;
    row.steps.push_back({"glyphcheck1", "failed", 118, reason});
    return RecordRowJson(row);
}

std::string WriteLog(const std::string& text) {
    std::string log = testsupport::TempPath("lot.jsonl");
    std::ofstream(log, std::ios::binary) << text;
    return log;
}

class SendTest : public DbTest {
protected:
    void MakeTables() {
        RecordDb db;
        std::string error;
        ASSERT_TRUE(db.Connect(Connection(), &error) && db.EnsureTables(true, &error)) << error;
    }
    StationResult Send(const std::string& log, std::chrono::milliseconds bound = 60s) {
        return RunStation({"--send", "--db", Connection(), "--log", log}, {}, bound);
    }
};

class SendOwnServerTest : public SendTest {
protected:
    bool OwnServer() const override { return true; }
};

TEST_F(SendTest, ARefusedRecordIsKeptAloneAndSentOnceTheDatabaseIsMended) {
    struct Case {
        const char* name;
        const char* breaks;  // what an administrator did
        const char* mends;
        std::string log;
        int refused;
        const char* state;
        const char* whole;  // a query on what was stored, and its answer
        const char* holds;
    };
    // 3,007 characters that do not compress, as a tool's long message may not:
    // an index row holds them raw.
    std::string poison = "ERROR()";
    for (unsigned seed = 1; poison.size() < 3007;) {
        seed = seed * 1103515245u + 12345u;
        poison += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(seed >> 16) % 62];
    }
    const Case cases[] = {
        {"an index a long reason overflows",
         "DROP INDEX IF EXISTS glyph_step_outcome_reason; "
         "CREATE INDEX glyph_step_outcome_reason ON glyph_step (outcome, reason)",
         "DROP INDEX glyph_step_outcome_reason", Line(1) + Line(2) + Line(3) + Line(4, poison) + Line(5) + Line(6) + Line(7),
         1, "[54000]", "SELECT max(length(reason)) FROM glyph_step", "3007\n"},
        {"a column added NOT NULL", "ALTER TABLE glyph_record ADD COLUMN line_id integer NOT NULL",
         "ALTER TABLE glyph_record DROP COLUMN line_id", Line(1) + Line(2) + Line(3), 3, "[23502]",
         "SELECT count(*) FROM glyph_step", "3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query("DROP TABLE IF EXISTS glyph_step, glyph_record");
        MakeTables();
        Query(c.breaks);
        std::string log = WriteLog(c.log);
        long long all = static_cast<long long>(testsupport::TextLines(c.log).size());

        StationResult first = Send(log);
        EXPECT_EQ(first.status, 1) << first.out << first.err;
        EXPECT_NE(first.out.find(std::to_string(c.refused) + " record(s) refused by the database are kept in " + log +
                                 ".refused (insert: " + c.state),
                  std::string::npos)
            << first.out;
        EXPECT_EQ(first.out.find("none waiting"), std::string::npos) << first.out;
        EXPECT_EQ(Query("SELECT count(*) FROM glyph_record"), std::to_string(all - c.refused) + "\n");

        // Sent again while still broken: kept, not dropped, not doubled.
        StationResult still = Send(log);
        EXPECT_EQ(still.status, 1) << still.out;
        EXPECT_EQ(testsupport::TextLines(testsupport::ReadWholeFile(log + ".refused")).size(),
                  static_cast<size_t>(c.refused));

        Query(c.mends);
        StationResult mended = Send(log);
        EXPECT_EQ(mended.status, 0) << mended.out << mended.err;
        EXPECT_NE(mended.out.find("database: " + std::to_string(c.refused) + " record(s) sent this run, none waiting"),
                  std::string::npos)
            << mended.out;
        EXPECT_EQ(Query("SELECT count(*), count(DISTINCT record_id) FROM glyph_record"),
                  std::to_string(all) + "|" + std::to_string(all) + "\n");
        EXPECT_FALSE(std::ifstream(log + ".refused").good());
        EXPECT_EQ(Query(c.whole), c.holds);
    }
}

// glyphreport --db --since/--until/--station: the server sends the period's
// boards only, each whole (a board whose tries straddle the edge counts
// as in the files: by its first try).
TEST_F(SendTest, TheReportReadsOnlyThePeriodsBoardsFromTheServer) {
    const std::string reason = "ERROR(X)";
    std::string log = WriteLog(Line(1, reason, "2026-12-12T10:00:00Z") + Line(2, reason, "2026-12-12T23:59:59Z") +
                               Line(2, reason, "2026-12-13T00:00:01Z", 2) + Line(3, reason, "2026-12-13T08:00:00Z") +
                               Line(4, reason, "2026-12-14T08:00:00Z"));
    StationResult send = Send(log);
    ASSERT_EQ(send.status, 0) << send.out << send.err;
    struct Case {
        std::vector<std::string> filters;
        const char* read;    // rows the server sent
        const char* boards;  // boards the report counts
    };
    const Case cases[] = {
        {{}, "database: 5 record(s) read\n", "tries of 4 boards"},
        {{"--since", "2026-12-13"}, "database: 4 record(s) read\n", "tries of 2 boards"},
        {{"--since", "2026-12-13", "--until", "2026-12-13"}, "database: 3 record(s) read\n", "tries of 1 boards"},
        {{"--station", "elsewhere"}, "database: 0 record(s) read\n", "tries of 0 boards"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{GLYPHREPORT, "-o", testsupport::TempPath("report.html"), "--db", Connection()};
        argv.insert(argv.end(), c.filters.begin(), c.filters.end());
        std::string out;
        EXPECT_EQ(testsupport::RunBounded(argv, {}, 60s, &out), 0) << out;
        EXPECT_EQ(out.find(c.read), 0u) << out;
        EXPECT_NE(out.find(c.boards), std::string::npos) << out;
    }
}

TEST_F(SendTest, ALogThatCannotBeReadIsAUsageErrorAndNoSecretIsShown) {
    struct Case {
        const char* name;
        std::string log;
        std::string connection;
        int status;
        const char* says;
    };
    std::string folder = testsupport::TempPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string log = WriteLog(Line(1));
    const Case cases[] = {
        {"a missing log", testsupport::TempPath("missing.jsonl"), Connection(), 2, "No such file or directory"},
        {"a folder", folder, Connection(), 2, "not a file"},
        {"a password in a string the driver manager cannot parse", log,
         "Driver={PostgreSQL Unicode;Servername=127.0.0.1;Uid=glyph;Pwd=Secret2;x", 1, "1 record(s) wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationResult run = RunStation({"--send", "--db", c.connection, "--log", c.log}, {}, 60s);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_EQ((run.out + run.err).find("Secret2"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.find("none waiting"), std::string::npos) << run.out;
    }
}

TEST_F(SendOwnServerTest, AServerFrozenMidSendNeverHoldsItForGood) {
    std::string text;
    for (int n = 1; n <= 30000; ++n) {  // rounds count from 1
        text += Line(n);
    }
    std::string log = WriteLog(text);
    StationProcess send;
    ASSERT_TRUE(send.Start({"--send", "--db", Connection(), "--log", log}, {}));
    ASSERT_TRUE(send.WaitForOutput(" waiting", 1, 30s)) << send.Out() << send.Err();
    server->Freeze();
    // Its own bound, well inside the test's: the driver never cancels
    // through a frozen server.
    int status = send.Wait(90s);
    server->Thaw();
    EXPECT_EQ(status, 1) << send.Out() << send.Err();
    EXPECT_NE(send.Out().find("record(s) wait for the database ("), std::string::npos) << send.Out();
    EXPECT_EQ(send.Out().find("none waiting"), std::string::npos) << send.Out();

    // Thawed, a second --send takes the rest, each record once.
    StationResult rest = RunStation({"--send", "--db", Connection(), "--log", log}, {}, 120s);
    EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
    EXPECT_EQ(Query("SELECT count(*), count(DISTINCT record_id) FROM glyph_record"), "30000|30000\n");
}
}  // namespace
