// The records' sender against a fake store: progress only after a commit,
// a refused record kept aside alone and sent once the store takes it, what
// waits counted while the sender is inside a call, a log renamed away sent
// to its end, a log cut under unsent records said, and the end line true to
// all of it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "file_text.h"
#include "record_builder.h"
#include "record_sender.h"
#include "refused_records.h"
#include "temp_folder.h"
#include "try_record.h"

namespace {
using namespace std::chrono_literals;

// A store in memory: down, refusing the records of one station, or frozen
// inside Store until thawed.
class FakeStore : public RecordStore {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable thawed;
        bool down = false;
        bool frozen = false;
        std::string setup;  // a configuration error's words while down
        std::function<void()> onReady;  // run once, at the next connect that succeeds
        std::function<void()> onCall;   // run once, at the next connect, up or down
        int calls = 0;  // Store calls begun
        std::string refusedStation;
        std::map<std::string, RecordRow> rows;  // by id
    };
    explicit FakeStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool Ready(std::string* error, std::string* setup) override {
        std::function<void()> hook;
        std::function<void()> always;
        bool down = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            *error = "[08001] the fake server is down";
            *setup = state_->setup;
            always.swap(state_->onCall);
            down = state_->down;
            if (!down) {
                hook.swap(state_->onReady);
            }
        }
        if (always) {
            always();
        }
        if (hook) {
            hook();
        }
        return !down;
    }

    bool Store(const std::vector<RecordRow>& records, std::vector<RecordVerdict>* verdicts,
               std::string* error) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        ++state_->calls;
        state_->thawed.wait(lock, [&] { return !state_->frozen; });
        if (state_->down) {
            *error = "[08S01] the fake server went away";
            return false;
        }
        verdicts->clear();
        for (const RecordRow& row : records) {
            RecordVerdict v;
            if (row.station == state_->refusedStation) {
                v.verdict = StoreVerdict::REFUSED;
                v.reason = "[23502] null value in column \"line_id\"";
            } else {
                v.verdict = state_->rows.count(row.id) > 0 ? StoreVerdict::ALREADY : StoreVerdict::STORED;
                state_->rows[row.id] = row;
            }
            verdicts->push_back(v);
        }
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

std::string Record(int n, const std::string& station = "line-a") {
    TryRecord record = PlainRecord(n);
    record.station = station;
    record.passed = true;
    return JsonRecordLine(record);
}

std::string Records(int first, int count, const std::string& station = "line-a") {
    std::string text;
    for (int n = first; n < first + count; ++n) {
        text += Record(n, station);
    }
    return text;
}

class RecordSenderTest : public testing::Test {
protected:
    // In a fresh folder of its own: no earlier run's .sent or .refused there.
    void SetUp() override { log = testsupport::TempPath("sender.jsonl"); }
    void Append(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }
    // Appends records one by one as the log does, telling the sender of each.
    void AppendTold(RecordSender* sender, int first, int count) {
        for (int n = first; n < first + count; ++n) {
            sender->AppendBegins();
            Append(log, Record(n));
            sender->AppendEnded(true);
        }
    }
    void Start(RecordSender* sender) { sender->Start(log, std::make_unique<FakeStore>(store)); }
    // A log and a store of their own, for each case of a table.
    void Afresh() {
        log = testsupport::TempPath("sender.jsonl");
        store = std::make_shared<FakeStore::State>();
    }
    // The sender started on a log of four records with the store down;
    // true once it says they wait.
    bool FourWaitOnADownStore(RecordSender* sender) {
        Append(log, Records(1, 4));
        Set(&FakeStore::State::down, true);
        Start(sender);
        return StatusBecomes(*sender, [](const SenderStatus& s) { return s.waiting == 4 && !s.lastError.empty(); });
    }
    size_t Stored() {
        std::lock_guard<std::mutex> lock(store->mutex);
        return store->rows.size();
    }
    void Set(bool FakeStore::State::*flag, bool value) {
        std::lock_guard<std::mutex> lock(store->mutex);
        store.get()->*flag = value;
        store->thawed.notify_all();
    }
    // Waits, bounded, for the sender's status to satisfy `ok`.
    template <typename Ok>
    bool StatusBecomes(const RecordSender& sender, Ok ok) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (ok(sender.Status())) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string log;
    std::shared_ptr<FakeStore::State> store = std::make_shared<FakeStore::State>();
};

TEST_F(RecordSenderTest, ARefusedRecordIsKeptAloneAndSentOnceTheStoreTakesIt) {
    Append(log, Records(1, 3) + Record(4, "line-x") + Records(5, 2));
    Set(&FakeStore::State::down, false);
    store->refusedStation = "line-x";
    {
        RecordSender sender;
        Start(&sender);
        ASSERT_TRUE(sender.Ended(10s));
        SenderStatus s = sender.Status();
        EXPECT_EQ(Stored(), 5u);
        EXPECT_EQ(s.sent, 5);
        EXPECT_EQ(s.waiting, 0);
        EXPECT_EQ(s.refused, 1);
        EXPECT_FALSE(AllInDatabase(s));
        std::string end = DatabaseEndText(s, log);
        EXPECT_EQ(end.find("none waiting"), std::string::npos) << end;
        EXPECT_NE(end.find("1 record(s) refused by the database are kept in " + log + ".refused ([23502] null value"),
                  std::string::npos)
            << end;
    }
    std::vector<RefusedRecord> kept;
    std::vector<std::string> unreadable;
    std::string error;
    ASSERT_TRUE(RefusedRecords(log).Load(&kept, &unreadable, &error)) << error;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].row.round, 4);
    EXPECT_EQ(kept[0].row.id, RecordLineId(Record(4, "line-x").substr(0, Record(4, "line-x").size() - 1)));
    EXPECT_NE(kept[0].reason.find("[23502]"), std::string::npos);

    // The schema mended: the next run sends the kept record, and the file goes.
    store->refusedStation.clear();
    RecordSender again;
    Start(&again);
    ASSERT_TRUE(again.Ended(10s));
    SenderStatus s = again.Status();
    EXPECT_EQ(Stored(), 6u);
    EXPECT_EQ(s.refused, 0);
    EXPECT_TRUE(AllInDatabase(s));
    EXPECT_NE(DatabaseEndText(s, log).find("1 record(s) sent this run, none waiting"), std::string::npos);
    EXPECT_FALSE(std::ifstream(log + ".refused").good());
}

TEST_F(RecordSenderTest, NothingCountsAsSentWhileTheStoreIsDown) {
    Append(log, Records(1, 4));
    Set(&FakeStore::State::down, true);
    RecordSender sender;
    Start(&sender);
    ASSERT_TRUE(sender.Ended(10s));
    SenderStatus s = sender.Status();
    EXPECT_EQ(s.sent, 0);
    EXPECT_EQ(s.waiting, 4);
    EXPECT_FALSE(std::ifstream(log + ".sent").good());
    EXPECT_NE(DatabaseEndText(s, log).find("4 record(s) wait for the database ([08001] the fake server is down)"),
              std::string::npos)
        << DatabaseEndText(s, log);
}

TEST_F(RecordSenderTest, AConfigurationErrorIsSaidInPlainWordsNotAsAnOutage) {
    Append(log, Records(1, 3));
    Set(&FakeStore::State::down, true);
    store->setup = "no data source \"glyphrecrds\"";
    RecordSender sender;
    Start(&sender);
    ASSERT_TRUE(StatusBecomes(sender, [](const SenderStatus& s) { return s.setup; }));
    SenderStatus s = sender.Status();
    EXPECT_EQ(SenderStatusText(s), "database: no data source \"glyphrecrds\" (check --db), 0 sent, 3 waiting");
    EXPECT_EQ(sender.News(),
              "database: no data source \"glyphrecrds\" - check --db; records wait in the log until it connects "
              "([08001] the fake server is down)");
    EXPECT_NE(DatabaseEndText(s, log).find("3 record(s) wait for the database (no data source \"glyphrecrds\")"),
              std::string::npos)
        << DatabaseEndText(s, log);

    // Mended while the station runs: the records go and the words go with them.
    Set(&FakeStore::State::down, false);
    ASSERT_TRUE(sender.Ended(10s));
    s = sender.Status();
    EXPECT_FALSE(s.setup);
    EXPECT_EQ(s.sent, 3);
    EXPECT_TRUE(AllInDatabase(s));
}

TEST_F(RecordSenderTest, WhatWaitsCountsWhatIsAppendedWhileTheStoreIsFrozen) {
    Append(log, Records(1, 2));
    Set(&FakeStore::State::frozen, true);
    RecordSender sender;
    Start(&sender);
    ASSERT_TRUE(StatusBecomes(sender, [&](const SenderStatus&) {
        std::lock_guard<std::mutex> lock(store->mutex);
        return store->calls == 1;
    }));
    AppendTold(&sender, 3, 5);
    EXPECT_EQ(sender.Status().waiting, 7);
    ASSERT_TRUE(StatusBecomes(sender, [](const SenderStatus& s) { return s.silentSeconds >= 2; }));
    EXPECT_NE(SenderStatusText(sender.Status()).find("7 waiting (the database has not answered for "),
              std::string::npos)
        << SenderStatusText(sender.Status());
    Set(&FakeStore::State::frozen, false);
    ASSERT_TRUE(sender.Ended(10s));
    EXPECT_EQ(Stored(), 7u);
    EXPECT_EQ(sender.Status().waiting, 0);
}

TEST_F(RecordSenderTest, ALogRenamedAwayIsSentToItsEndThenTheNewOne) {
    Append(log, Records(1, 4));
    Set(&FakeStore::State::down, true);
    RecordSender sender;
    Start(&sender);
    ASSERT_TRUE(StatusBecomes(sender, [](const SenderStatus& s) { return !s.lastError.empty(); }));
    ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
    Append(log + ".1", Record(5));  // a last record the old file took
    Append(log, Records(6, 3));
    Set(&FakeStore::State::down, false);
    ASSERT_TRUE(sender.Ended(10s));
    SenderStatus s = sender.Status();
    EXPECT_EQ(Stored(), 8u);
    EXPECT_EQ(s.sent, 8);
    EXPECT_TRUE(AllInDatabase(s)) << DatabaseEndText(s, log);
}

// A record the station appended just before the log was copied and
// emptied, not yet counted by the sender, went with the old file: it is
// said lost with the ones counted, and the new file's records are not,
// also when the sender counts the new file while the station is still
// appending to it (its line there, the end of the append not yet told).
TEST_F(RecordSenderTest, ARecordAppendedJustBeforeACutIsSaidLostToo) {
    for (bool toldLate : {false, true}) {
        SCOPED_TRACE(toldLate ? "the new file's last append told after the sender counts" : "all told");
        Afresh();
        RecordSender sender;
        ASSERT_TRUE(FourWaitOnADownStore(&sender));
        std::atomic<bool> cut{false};
        {
            // Done inside the sender's own call, so that it counts nothing between.
            std::lock_guard<std::mutex> lock(store->mutex);
            store->onCall = [this, &sender, &cut, toldLate] {
                AppendTold(&sender, 5, 1);
                std::ofstream(log, std::ios::binary | std::ios::trunc).close();
                AppendTold(&sender, 6, 1);
                sender.AppendBegins();
                Append(log, Record(7));
                if (!toldLate) {
                    sender.AppendEnded(true);
                }
                cut = true;
            };
        }
        Set(&FakeStore::State::down, false);
        if (toldLate) {
            // The sender's next look meanwhile finds the append under way.
            ASSERT_TRUE(StatusBecomes(sender, [&](const SenderStatus&) { return cut.load(); }));
            std::this_thread::sleep_for(300ms);
            sender.AppendEnded(true);
        }
        ASSERT_TRUE(StatusBecomes(sender, [](const SenderStatus& s) { return s.lost > 0; }));
        ASSERT_TRUE(sender.Ended(10s));
        SenderStatus s = sender.Status();
        EXPECT_EQ(Stored(), 2u);
        EXPECT_EQ(s.lost, 5);
        EXPECT_EQ(s.waiting, 0);
    }
}

// The log copied and emptied just as the sender counts it, the station's
// last record in it: that record went with the old file and is said lost
// with the four counted before.
TEST_F(RecordSenderTest, ALogCutAsTheSenderCountsItIsSaidWithEveryRecordItHeld) {
    RecordSender sender;
    ASSERT_TRUE(FourWaitOnADownStore(&sender));
    // While the append is under way the sender's next look (within a
    // second) waits in its count; the cut comes as that wait ends.
    sender.AppendBegins();
    Append(log, Record(5));
    std::this_thread::sleep_for(1500ms);
    std::ofstream(log, std::ios::binary | std::ios::trunc).close();
    sender.AppendEnded(true);
    Set(&FakeStore::State::down, false);
    ASSERT_TRUE(sender.Ended(10s));
    SenderStatus s = sender.Status();
    EXPECT_EQ(s.lost, 5);
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(Stored(), 0u);
}

// The log copied and emptied under four unsent records, then two appended:
// the four are said lost, never "none waiting", and the two sent once,
// whether the cut comes between the sender's looks at the log or as it
// reads a batch (here: as it connects), when the lines read are the new
// file's.
TEST_F(RecordSenderTest, ALogCutUnderUnsentRecordsIsSaidAndNeverNoneWaiting) {
    for (bool asABatchIsRead : {false, true}) {
        SCOPED_TRACE(asABatchIsRead ? "cut as a batch is read" : "cut between looks");
        Afresh();
        RecordSender sender;
        ASSERT_TRUE(FourWaitOnADownStore(&sender));
        // Copied and emptied, then the station goes on appending.
        auto cut = [this] {
            Append(log + ".1", testsupport::ReadWholeFile(log));
            std::ofstream(log, std::ios::binary | std::ios::trunc).close();
            Append(log, Records(5, 2));
        };
        if (asABatchIsRead) {
            std::lock_guard<std::mutex> lock(store->mutex);
            store->onReady = cut;
        } else {
            cut();
        }
        Set(&FakeStore::State::down, false);
        ASSERT_TRUE(sender.Ended(10s));
        SenderStatus s = sender.Status();
        EXPECT_EQ(Stored(), 2u);
        EXPECT_EQ(s.sent, 2);
        EXPECT_EQ(s.lost, 4);
        EXPECT_FALSE(AllInDatabase(s));
        std::string end = DatabaseEndText(s, log);
        EXPECT_EQ(end.find("none waiting"), std::string::npos) << end;
        EXPECT_NE(end.find("4 record(s) of " + log + " were cut from it before they reached the database"),
                  std::string::npos)
            << end;
        EXPECT_NE(end.find("glyphstation --send --db CONNECTION --log COPY"), std::string::npos) << end;
    }
}
}  // namespace
