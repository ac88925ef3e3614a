// Carries the log's records to the database on a thread of its own, so that
// a slow, frozen or missing database never holds up a board, the screen or
// the watchdog. The log file is the outbox: the sender reads what the
// station appended, stores it (the database's key refuses a second copy) and
// only then moves the progress file on. Whatever ends the station or the
// database, the next start sends what may be missing, and nothing twice.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

struct SenderStatus {
    long long sent = 0;     // records this run saw into the database (or found there)
    long long waiting = 0;  // records in the log not yet in the database
    long long refused = 0;  // records the database will not take (they stay in the log)
    bool connected = false;
    std::string lastError;  // why records wait, while they do; empty when all goes well
    std::string note;       // something said once: a log passed over, a line that is no record
};

class RecordSender {
public:
    RecordSender() = default;
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;
    ~RecordSender();

    // Starts sending the records of the log at `logPath` past its progress
    // file to the database at `connection`; makes the tables when they are
    // missing and `createTables`. The status is read through DatabaseStatus().
    void Start(const std::string& logPath, const std::string& connection, bool createTables);
    // Called after each record appended whole: the sender wakes for it.
    void RecordAppended();
    SenderStatus Status() const;
    // Asks the sender to send what waits and stop; true once it has (all
    // sent, or the database could not be reached), waiting up to `wait`.
    bool Ended(std::chrono::milliseconds wait);
    // Gives the records waiting up to `bound` to reach the database, then
    // stops. False when a call to the database is still under way at the
    // bound (a frozen server): the thread is then left to the end of the
    // process, which must not wait for it.
    bool Finish(std::chrono::milliseconds bound);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The status of the sender this process runs; false when it runs none.
bool DatabaseStatus(SenderStatus* status);
// The database's state in a few words for a header or a summary ("database:
// 24 sent, 0 waiting"); empty when no sender runs.
std::string DatabaseStatusText();
// A plain line when the database's state changed since the last call (it
// went away, came back, or a note came), else empty.
std::string DatabaseNews();
// What the station says at its end about records still waiting, or that all went.
std::string DatabaseEndText(const SenderStatus& status, const std::string& logPath);
