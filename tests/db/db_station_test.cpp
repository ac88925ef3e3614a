// glyphstation --db against simulated boards and a real server: every record
// in the database as in the file, and nothing lost or doubled when the
// server stops, freezes or cannot be reached, or the station is killed
// between a record's append and its commit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "db_fixture.h"
#include "child_process.h"
#include "e2e_support.h"
#include "file_text.h"
#include "record_db.h"
#include "record_outbox.h"
#include "station_process.h"
#include "text_ends.h"
#include "temp_folder.h"

namespace {
using testsupport::CpusimProcess;
using namespace std::chrono_literals;

// At this rate a board's whole job takes about three seconds: long enough
// to act on the server while a round runs.
const std::vector<std::string> PACED = {"--baud", "1000000"};

class StationDbTest : public DbTest {
protected:
    // `count` boards from COM`first` on, holding part 1; the environment
    // entries that name them.
    std::vector<std::string> StartBoards(int first, int count, const std::vector<std::string>& options = {}) {
        std::vector<std::string> environment;
        for (int port = first; port < first + count; ++port) {
            auto board = std::make_unique<CpusimProcess>();
            EXPECT_TRUE(board->PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
            EXPECT_TRUE(board->Start(options)) << board->Error();
            environment.push_back("COM" + std::to_string(port) + "=" + board->PtyPath());
            boards.push_back(std::move(board));
        }
        return environment;
    }

    // The records of the logs as JSON objects: a JSON Lines log's lines as
    // they are, a CSV log's rows in their JSON form.
    static std::multiset<std::string> FileRecords(const std::vector<std::string>& logs) {
        std::multiset<std::string> records;
        for (const std::string& log : logs) {
            if (EndsWith(log, ".csv")) {
                Outbox outbox(log);
                OutboxRead read;
                std::string error;
                EXPECT_TRUE(outbox.Read(0, 100000, &read, &error)) << error;
                EXPECT_TRUE(read.notRecords.empty());
                for (const OutboxRecord& record : read.records) {
                    records.insert(nlohmann::json::parse(RecordRowJson(record.row)).dump());
                }
                continue;
            }
            std::istringstream in(testsupport::ReadWholeFile(log));
            std::string line;
            while (std::getline(in, line)) {
                records.insert(nlohmann::json::parse(line).dump());
            }
        }
        return records;
    }

    std::multiset<std::string> DatabaseRecords() const {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_TRUE(ReadDatabaseRecordLines(Connection(), RecordFilter(), &lines, &error)) << error;
        std::multiset<std::string> records;
        for (const std::string& line : lines) {
            records.insert(nlohmann::json::parse(line).dump());
        }
        return records;
    }

    // Every record of the logs is in the database once, field for field.
    void ExpectDatabaseHolds(const std::vector<std::string>& logs, size_t count) {
        std::multiset<std::string> inFiles = FileRecords(logs);
        EXPECT_EQ(inFiles.size(), count);
        EXPECT_EQ(DatabaseRecords(), inFiles);
        EXPECT_EQ(Query("SELECT count(*) FROM glyph_record"), std::to_string(count) + "\n");
    }

    static int Passed(const std::string& log) {
        int passed = 0;
        for (const std::string& record : FileRecords({log})) {
            passed += nlohmann::json::parse(record)["result"] == "passed" ? 1 : 0;
        }
        return passed;
    }

    std::vector<std::unique_ptr<CpusimProcess>> boards;
};

class StationDbOwnServerTest : public StationDbTest {
protected:
    bool OwnServer() const override { return true; }
};

TEST_F(StationDbTest, ThreeBoardsEveryRecordInTheDatabase) {
    std::vector<std::string> logs;
    for (const char* name : {"records.jsonl", "records.csv"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> environment = StartBoards(41, 3);
        std::string log = testsupport::TempPath(name);
        logs.push_back(log);
        StationResult run = RunStation({"--log", log, "--db", Connection(), "41-43"}, environment, 60s);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("3 passed, 0 failed\ndatabase: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("database: 3 record(s) sent this run, none waiting\n"), std::string::npos) << run.out;
        boards.clear();
    }
    ExpectDatabaseHolds(logs, 6);

    // Committed but the progress never written (the station ended between
    // the two): a restart sends again, and the key keeps one copy.
    std::remove((logs[0] + ".sent").c_str());
    StationResult send = RunStation({"--send", "--db", Connection(), "--log", logs[0]}, {}, 60s);
    EXPECT_EQ(send.status, 0) << send.out << send.err;
    EXPECT_NE(send.out.find("none waiting"), std::string::npos) << send.out;
    ExpectDatabaseHolds(logs, 6);
}

// The report over the database counts what the report over the files counts:
// the summary's every line but the page's name is the same.
TEST_F(StationDbTest, TheReportOverTheDatabaseIsTheReportOverTheFiles) {
    std::vector<std::string> environment = StartBoards(44, 2);
    std::string log = testsupport::TempPath("records.jsonl");
    StationResult run = RunStation({"--log", log, "--db", Connection(), "44-45"}, environment, 60s);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto summary = [](const std::vector<std::string>& arguments) {
        std::string out;
        std::vector<std::string> argv{GLYPHREPORT, "-o", testsupport::TempPath("report.html")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(testsupport::RunBounded(argv, {}, std::chrono::seconds(60), &out), 0) << out;
        return out.substr(0, out.find("report: "));
    };
    std::string fromFile = summary({log});
    EXPECT_NE(fromFile.find("2 boards"), std::string::npos) << fromFile;
    EXPECT_EQ(summary({"--db", Connection()}), "database: 2 record(s) read\n" + fromFile);

    // A database that cannot be read is named, and the status says so.
    std::string out;
    EXPECT_EQ(testsupport::RunBounded(
                  {GLYPHREPORT, "-o", testsupport::TempPath("report.html"), "--db", "Driver={No such driver}"}, {},
                  std::chrono::seconds(60), &out),
              1)
        << out;
    EXPECT_NE(out.find("database not read"), std::string::npos) << out;
}

TEST_F(StationDbOwnServerTest, ServerStoppedInARoundAndStartedAgain) {
    std::vector<std::string> environment = StartBoards(41, 3, PACED);
    std::string log = testsupport::TempPath("records.jsonl");
    StationProcess station;
    ASSERT_TRUE(station.Start({"--log", log, "--db", Connection(), "--again", "41-43"}, environment, "C.UTF-8", "\n"));
    // Round 1's records went; round 2 runs when the server goes.
    ASSERT_TRUE(station.WaitForOutput("database: connected", 1, 60s)) << station.Out() << station.Err();
    ASSERT_TRUE(station.WaitForOutput("glyphload2 started", 6, 10s)) << station.Out();
    ASSERT_TRUE(server->StopImmediately()) << server->Error();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(server->Restart()) << server->Error();
    EXPECT_EQ(station.Wait(90s), 0) << station.Out() << station.Err();
    EXPECT_EQ(Passed(log), 6);
    ExpectDatabaseHolds({log}, 6);
}

TEST_F(StationDbOwnServerTest, FrozenServerHoldsUpNoBoardAndItsRecordsGoLater) {
    std::vector<std::string> environment = StartBoards(41, 3, PACED);
    std::string log = testsupport::TempPath("records.jsonl");
    StationProcess station;
    ASSERT_TRUE(station.Start({"--log", log, "--db", Connection(), "--again", "41-43"}, environment, "C.UTF-8", "\n"));
    ASSERT_TRUE(station.WaitForOutput("database: connected", 1, 60s)) << station.Out() << station.Err();
    server->Freeze();
    // The station ends on its own, its boards judged as ever; what the
    // frozen server holds is said to wait.
    int status = station.Wait(90s);
    server->Thaw();
    EXPECT_EQ(status, 0) << station.Out() << station.Err();
    EXPECT_EQ(Passed(log), 6);
    EXPECT_NE(station.Out().find("3 passed, 0 failed\n"), std::string::npos);
    EXPECT_NE(station.Out().find("record(s) wait for the database"), std::string::npos) << station.Out();

    StationResult send = RunStation({"--send", "--db", Connection(), "--log", log}, {}, 60s);
    EXPECT_EQ(send.status, 0) << send.out << send.err;
    ExpectDatabaseHolds({log}, 6);
}

TEST_F(StationDbOwnServerTest, KilledBetweenAppendAndCommitThenStartedAgain) {
    std::vector<std::string> environment = StartBoards(41, 3, PACED);
    std::string log = testsupport::TempPath("records.jsonl");
    {
        StationProcess station;
        ASSERT_TRUE(
            station.Start({"--log", log, "--db", Connection(), "--again", "41-43"}, environment, "C.UTF-8", "\n"));
        ASSERT_TRUE(station.WaitForOutput("database: connected", 1, 60s)) << station.Out() << station.Err();
        server->Freeze();
        // Round 2's records are in the file; their transaction waits on the
        // frozen server when the station dies.
        ASSERT_TRUE(station.WaitForOutput(" passed in ", 6, 60s)) << station.Out();
        std::this_thread::sleep_for(500ms);
        kill(station.Pid(), SIGKILL);
        station.Wait(10s);
    }
    server->Thaw();
    EXPECT_EQ(Passed(log), 6);
    // Round 2's records never reached the database (round 1's may have, in part).
    EXPECT_LE(std::stoi("0" + Query("SELECT count(*) FROM glyph_record")), 3);

    StationResult again = RunStation({"--log", log, "--db", Connection(), "41-43"}, environment, 60s);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    ExpectDatabaseHolds({log}, 9);
}

// A TCP port that takes connections and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(StationDbTest, UnreachableDatabaseFailsNoBoardAndSaysWhy) {
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    struct Case {
        const char* name;
        std::string connection;
        const char* says;
    };
    const Case cases[] = {
        {"no driver", "Servername=127.0.0.1;Port=" + std::to_string(server->Port()) + ";Database=" + database,
         "database: no data source or driver named in the connection - check --db"},
        {"data source misspelt", "glyphrecrds", "database: no data source \"glyphrecrds\" - check --db"},
        {"wrong password", server->Connection(database, "not-the-password"), "password authentication failed"},
        {"server that never answers",
         "Driver=" + dbtest::DriverPath() + ";Servername=127.0.0.1;Port=" + std::to_string(silent.Port()) +
             ";Database=x;Uid=x;Pwd=x",
         "failed: timeout expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = StartBoards(41, 1);
        std::string log = testsupport::TempPath("records.jsonl");
        StationResult run = RunStation({"--log", log, "--db", c.connection, "41"}, environment, 60s);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(Passed(log), 1);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("1 record(s) wait for the database"), std::string::npos) << run.out;
        boards.clear();
    }
}

TEST_F(StationDbTest, TwoStationsWriteToOneDatabaseAtOnce) {
    // Neither finds the tables: both make them at the same moment.
    std::vector<std::string> logs = {testsupport::TempPath("a.jsonl"), testsupport::TempPath("b.jsonl")};
    std::vector<std::string> environments[2] = {StartBoards(41, 3), StartBoards(44, 3)};
    StationProcess stations[2];
    ASSERT_TRUE(stations[0].Start({"--log", logs[0], "--db", Connection(), "41-43"}, environments[0]));
    ASSERT_TRUE(stations[1].Start({"--log", logs[1], "--db", Connection(), "44-46"}, environments[1]));
    for (StationProcess& station : stations) {
        EXPECT_EQ(station.Wait(60s), 0) << station.Out() << station.Err();
        EXPECT_NE(station.Out().find("none waiting"), std::string::npos) << station.Out();
    }
    ExpectDatabaseHolds(logs, 6);
}
// The log rotated while round 2's records wait for a stopped server: by a
// rename, the old file is sent to its end and then the new one; by a copy
// and an emptying, the station says which records of which file never went
// and how to send them, and --send on the copy sends them.
TEST_F(StationDbOwnServerTest, ALogRotatedWhileRecordsWaitLosesNone) {
    struct Case {
        const char* name;
        bool copyAndEmpty;
    };
    for (const Case& c : {Case{"renamed", false}, Case{"copied and emptied", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = StartBoards(41, 3, PACED);
        std::string log = testsupport::TempPath("lot.jsonl");
        std::string old = log + ".1";
        StationProcess station;
        ASSERT_TRUE(
            station.Start({"--log", log, "--db", Connection(), "--again", "41-43"}, environment, "C.UTF-8", "\n\n"));
        ASSERT_TRUE(station.WaitForOutput("database: connected", 1, 60s)) << station.Out() << station.Err();
        ASSERT_TRUE(station.WaitForOutput("glyphload2 started", 6, 30s)) << station.Out();
        ASSERT_TRUE(server->StopImmediately()) << server->Error();
        ASSERT_TRUE(station.WaitForOutput(" passed in ", 6, 60s)) << station.Out();
        if (c.copyAndEmpty) {
            std::ofstream(old, std::ios::binary) << testsupport::ReadWholeFile(log);
            std::ofstream(log, std::ios::binary | std::ios::trunc).close();
        } else {
            ASSERT_EQ(std::rename(log.c_str(), old.c_str()), 0);
        }
        ASSERT_TRUE(server->Restart()) << server->Error();
        EXPECT_EQ(station.Wait(90s), 0) << station.Out() << station.Err();
        EXPECT_EQ(Passed(old) + Passed(log), 9);
        if (c.copyAndEmpty) {
            EXPECT_EQ(station.Out().find("none waiting"), std::string::npos) << station.Out();
            EXPECT_NE(station.Out().find("3 record(s) of " + log + " were cut from it before they reached the database"),
                      std::string::npos)
                << station.Out();
            StationResult send = RunStation({"--send", "--db", Connection(), "--log", old}, {}, 60s);
            EXPECT_EQ(send.status, 0) << send.out << send.err;
        } else {
            EXPECT_NE(station.Out().find("none waiting"), std::string::npos) << station.Out();
        }
        ExpectDatabaseHolds({old, log}, 9);
        boards.clear();
        Query("DELETE FROM glyph_step; DELETE FROM glyph_record");
    }
}
}  // namespace
