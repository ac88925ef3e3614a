// The log file as the database's outbox: a record reads back as the station
// wrote it, from JSON Lines and CSV alike; whole lines only; lines that are
// no record named and passed over; the progress file trusted only for the
// log it belongs to.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "file_text.h"
#include "record_builder.h"
#include "record_outbox.h"
#include "try_record.h"

namespace {
std::string TempLog(const std::string& name) {
    std::string path = testing::TempDir() + "/outbox-" + std::to_string(getpid()) + "-" + name;
    std::remove(path.c_str());
    std::remove((path + ".sent").c_str());
    return path;
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(RecordRows, JsonAndCsvRecordsReadBackAsTheStationWroteThem) {
    TryRecord record = SampleRecord(1);
    std::string json = JsonRecordLine(record);
    RecordRow row;
    std::string error;
    ASSERT_TRUE(ParseJsonRecord(json.substr(0, json.size() - 1), &row, &error)) << error;
    EXPECT_EQ(RecordRowJson(row), json);

    // CSV through the outbox, each record its line's id.
    std::string log = TempLog("records.csv");
    std::string csv = CsvRecordLine(record);
    Append(log, "\xEF\xBB\xBF\n" + CsvHeaderLine(2) + csv);
    Outbox outbox(log);
    OutboxRead read;
    ASSERT_TRUE(outbox.Read(0, 10, &read, &error)) << error;
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_TRUE(read.notRecords.empty());
    EXPECT_EQ(RecordRowJson(read.records[0].row), json);
    EXPECT_EQ(read.records[0].row.id, RecordLineId(csv.substr(0, csv.size() - 1)));
}

// A stray quote in a hand-edited CSV field costs its own line only: the
// records after it still go to the database.
TEST(Outbox, AStrayQuoteInACsvLogHidesNoLaterRecord) {
    std::string log = TempLog("lot.csv");
    std::string text = CsvHeaderLine(2);
    for (int n = 1; n <= 6; ++n) {
        std::string line = CsvRecordLine(SampleRecord(n));
        if (n == 3) {
            line.replace(line.find("\"ERROR"), 6, "NG at block 5\" (edited) ");
        }
        text += line;
    }
    Append(log, text);
    Outbox outbox(log);
    EXPECT_EQ(outbox.CountFrom(0), 6);
    OutboxRead read;
    std::string error;
    ASSERT_TRUE(outbox.Read(0, 100, &read, &error)) << error;
    std::vector<int> rounds;
    for (const OutboxRecord& record : read.records) {
        rounds.push_back(record.row.round);
    }
    EXPECT_EQ(rounds, (std::vector<int>{1, 2, 4, 5, 6}));
    ASSERT_EQ(read.notRecords.size(), 1u);
    EXPECT_NE(read.notRecords[0].find("a quote inside a field that does not begin with one"), std::string::npos)
        << read.notRecords[0];
    EXPECT_EQ(read.end, static_cast<long long>(text.size()));
}

TEST(RecordRows, WhatIsNoRecordIsSaidWhy) {
    std::string good = JsonRecordLine(SampleRecord(1));
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string line = good;
        return line.replace(line.find(from), from.size(), to);
    };
    struct Case {
        std::string line;
        const char* why;
    };
    const Case cases[] = {
        {"not json", "not a JSON record"},
        {changed("2026-12-13T03:04:11Z", "2026-12-13 03:04:11"), "field `time` is not a UTC time"},
        {changed("\"round\":1", "\"round\":\"1\""), "field `round` is not a whole number"},
        {changed("\"blocks\":118", "\"blocks\":null"), "a step of field `steps`: field `blocks` is not a whole number"},
    };
    for (const Case& c : cases) {
        RecordRow row;
        std::string error;
        EXPECT_FALSE(ParseJsonRecord(c.line, &row, &error)) << c.line;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
}

TEST(Outbox, ReadsWholeLinesAndPassesOverLinesThatAreNoRecord) {
    std::string log = TempLog("records.jsonl");
    std::string first = JsonRecordLine(SampleRecord(1));
    std::string second = JsonRecordLine(SampleRecord(2));
    Append(log, first + "garbage\n\n" + second + second.substr(0, 40));  // the last not yet ended
    Outbox outbox(log);
    EXPECT_EQ(outbox.CountFrom(0), 3);
    OutboxRead read;
    std::string error;
    ASSERT_TRUE(outbox.Read(0, 10, &read, &error)) << error;
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].row.round, 2);
    ASSERT_EQ(read.notRecords.size(), 1u);
    EXPECT_EQ(read.notRecords[0], log + " byte " + std::to_string(first.size()) + ": not a JSON record");
    EXPECT_EQ(read.end, static_cast<long long>(first.size() + 9 + second.size()));

    // The line ended: it is read from where the last read stopped.
    Append(log, second.substr(40));
    long long from = read.end;
    ASSERT_TRUE(outbox.Read(from, 10, &read, &error)) << error;
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(outbox.CountFrom(read.end), 0);
}

TEST(Outbox, ProgressCountsOnlyForTheLogItBelongsTo) {
    std::string log = TempLog("records.jsonl");
    Append(log, JsonRecordLine(SampleRecord(1)) + JsonRecordLine(SampleRecord(2)));
    Outbox outbox(log);
    OutboxRead read;
    std::string error;
    ASSERT_TRUE(outbox.Read(0, 1, &read, &error)) << error;
    ASSERT_TRUE(outbox.SaveProgress(read, &error)) << error;
    std::string note;
    EXPECT_EQ(outbox.LoadProgress(&note), read.end);
    EXPECT_EQ(note, "");

    // Another log under the same name (rotated, or made anew): from its start.
    std::remove(log.c_str());
    Append(log, JsonRecordLine(SampleRecord(3)) + JsonRecordLine(SampleRecord(4)));
    EXPECT_EQ(outbox.LoadProgress(&note), 0);
    EXPECT_NE(note.find("sending the whole log again"), std::string::npos) << note;

    std::ofstream(outbox.ProgressPath(), std::ios::trunc) << "offset x\n";
    EXPECT_EQ(outbox.LoadProgress(&note), 0);
    EXPECT_NE(note.find("is not a progress file"), std::string::npos) << note;
}
}  // namespace
