// The station as a supervisor sees it: each slot's state, the counts, yield
// and lot, the records' and the database's health, and the alerts, built from
// the slots once per loop turn. The alerts are decided here alone; the plain
// lines say them as they begin, and the served page shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "job_events.h"
#include "slot.h"

class RecordSender;

class StationServer;

// What a loop knows beyond its slots.
struct StationFacts {
    bool watch = false;      // the fixture mode; else rounds
    int round = 0;           // in rounds: the round running
    size_t recordsHeld = 0;  // records the file has not taken yet
    int recordsLost = 0;     // records that could not be written at all
    int until = 0;           // the lot's size; 0: no lot
    bool lotComplete = false;
};

// A failed board after this many failures in a row on one slot is an alert.
constexpr int FAILURES_IN_A_ROW_ALERT = 3;
// A database backlog above zero this long and larger than at its start is
// growing.
constexpr std::chrono::seconds BACKLOG_GROWING_AFTER{30};

// Whether the database's backlog grows: above zero for BACKLOG_GROWING_AFTER
// and larger than when it rose above zero. Fed a sample on each turn.
class BacklogWatch {
public:
    bool Update(long long waiting, std::chrono::steady_clock::time_point now);

private:
    bool open_ = false;
    std::chrono::steady_clock::time_point since_;
    long long atStart_ = 0;
};

// An alert: what it is about (one alert per key at a time) and what it says.
struct Alert {
    std::string key;
    std::string text;
};

// One slot as the page shows it.
struct SlotView {
    std::string label;
    std::string port;
    std::string state;  // empty, settling, ready, running, passed, failed, no-port, interrupted, removed
    std::string step;   // the tool running, or the last one run
    int blocks = 0;
    int total = 0;
    double seconds = 0;  // the try so far, or the last try's length
    std::string result;  // the last board's verdict ("passed", "failed", "no port", "interrupted"), or empty
    std::string failedStep;
    std::string reason;  // UTF-8
    std::string serial;
    int board = 0;  // the board's number on its slot (the round, in rounds); 0 before the first
    int failuresInARow = 0;
};

// The state a slot is shown in.
SlotView ViewOfSlot(const Slot& slot, bool watch, const std::vector<std::string>& steps);

class StationView {
public:
    // `server` may be null: the alerts are still said, and the state and
    // its events are built only when `keepState` asks for StateJson.
    StationView(std::string station, std::vector<std::string> steps, StationServer* server, bool keepState = false);

    // Called by a loop on each turn, after its slots were served: counts the
    // verdicts new since the last call, says alerts that begin through
    // `events` (as a notice), and hands the server a new snapshot when
    // anything changed (the blocks and seconds at most every quarter second).
    void Publish(const std::vector<Slot>& slots, const StationFacts& facts, JobEvents* events);

    // The database's sender whose state the page shows; none without --db.
    void ShowDatabase(const RecordSender* sender) { sender_ = sender; }

    // The alerts in force after the last Publish, as said.
    const std::vector<Alert>& Alerts() const { return alerts_; }
    // The state JSON of the last Publish; with neither a server nor
    // `keepState`, empty.
    const std::string& StateJson() const { return stateJson_; }

private:
    std::vector<Alert> CurrentAlerts(const std::vector<SlotView>& views, const StationFacts& facts,
                                     std::chrono::steady_clock::time_point now);
    void AddEvent(std::string json);

    std::string station_;
    std::vector<std::string> steps_;
    StationServer* server_;
    bool buildsState_;  // someone reads the state: a server, or StateJson
    const RecordSender* sender_ = nullptr;
    std::chrono::steady_clock::time_point started_;

    // Verdicts counted so far: each board once, by its slot and number.
    std::map<std::string, int> countedBoard_;  // slot label -> board number counted last
    std::map<std::string, int> failuresInARow_;
    int passed_ = 0, failed_ = 0, noPort_ = 0, interrupted_ = 0;

    BacklogWatch backlog_;
    std::vector<Alert> alerts_;
    std::map<std::string, std::string> lastSlotKey_;  // what a slot event tells, without blocks and seconds
    std::string lastHeaderKey_;                       // what a station event tells, to see it change
    std::string stateJson_;
    std::chrono::steady_clock::time_point lastSnapshot_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::uint64_t seq_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::string>>> events_;  // the latest, bounded
    bool dirty_ = true;
};
