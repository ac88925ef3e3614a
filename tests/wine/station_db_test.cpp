// glyphstation.exe under Wine sending its records to a real PostgreSQL
// server: Wine's ODBC hands the calls to the host's unixODBC and driver, so
// the Windows station's one code path is tried here, Japanese text included.
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "cpusim_process.h"
#include "file_text.h"
#include "image_part.h"
#include "pg_server.h"
#include "record_db.h"
#include "wine_prefix.h"
#include "temp_folder.h"

namespace winetest {
namespace {

TEST(WineStationDb, RecordsReachTheDatabaseFieldForField) {
    SKIP_WITHOUT_WINE();
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    SKIP_OR_FAIL_WHEN_ABSENT(testsupport::DB_TIER, dbtest::SkipReason());
    dbtest::PgServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(server.CreateDatabase("records")) << server.Error();

    // One board passes; one lacks part 1, so its record carries the
    // board's Japanese error text.
    testsupport::CpusimProcess boards[2];
    ASSERT_TRUE(boards[0].PutStoreFile(PART1_FILE_NAME,
                                       std::vector<uint8_t>(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size)));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(boards[i].Start({"--link", DosDevicePath(3 + i)})) << boards[i].Error();
    }
    std::string dir = testsupport::MakeTempFolder("wine-station-db");
    ASSERT_NE(dir, "");
    std::string log = dir + "/records.jsonl";
    ChildProcess station;
    ASSERT_TRUE(station.Start(
        {Prefix().winePath, ToolPath("glyphstation"), "--log", "Z:" + log, "--db", server.Connection("records"), "3-4"},
        Prefix().environment))
        << station.Error();
    station.CloseInput();
    int status = station.WaitForExit(std::chrono::seconds(120));
    if (status == STILL_RUNNING) {
        station.KillGroup();
    }
    std::string out = station.Stdout();
    EXPECT_EQ(status, 1) << out << station.Stderr();  // the board without part 1 failed
    EXPECT_NE(out.find("database: 2 record(s) sent this run, none waiting"), std::string::npos) << out;

    std::multiset<std::string> inFile;
    std::istringstream lines(testsupport::ReadWholeFile(log));
    std::string line;
    while (std::getline(lines, line)) {
        inFile.insert(nlohmann::json::parse(line).dump());
    }
    std::vector<std::string> read;
    std::string error;
    ASSERT_TRUE(ReadDatabaseRecordLines(server.Connection("records"), RecordFilter(), &read, &error)) << error;
    std::multiset<std::string> inDatabase;
    for (const std::string& record : read) {
        inDatabase.insert(nlohmann::json::parse(record).dump());
    }
    EXPECT_EQ(inFile.size(), 2u);
    EXPECT_EQ(inDatabase, inFile);
    EXPECT_EQ(server.Query("records", "SELECT count(*) FROM glyph_step WHERE reason LIKE '%CPU側で検出%'"), "1\n");
}

}  // namespace
}  // namespace winetest
