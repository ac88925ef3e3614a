// Carries the log's records to the database on a thread of its own, so that
// a slow, frozen or missing database never holds up a board, the screen or
// the watchdog. The log file is the outbox: the sender reads what the
// station appended, stores it (the database's key refuses a second copy) and
// only then moves the progress file on. A record the database refuses is
// kept beside the log (FILE.refused) and sent again later; a log renamed
// away is read to its end before the new one; a log cut before its records
// went is said, with how to send them. Whatever ends the station or the
// database, the next start sends what may be missing, and nothing twice.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "record_log.h"
#include "record_store.h"

struct SenderStatus {
    long long sent = 0;     // records this run saw into the database (or found there)
    long long waiting = 0;  // records appended to the log and not yet confirmed by the database
    long long refused = 0;  // records the database refused, kept in refusedPath until it takes them
    long long lost = 0;     // records of a log cut before they went: not in the database
    std::string refusedPath;
    std::string refusal;   // the database's word on the last record it refused
    std::string lostText;  // which file they were in, and how to send them
    bool connected = false;
    int silentSeconds = 0;  // how long the call under way has waited for the database; 0 when none
    std::string lastError;  // why records wait, while they do; empty when all goes well
    bool setup = false;       // lastError is a configuration error in plain words, not an outage
    std::string driverWords;  // the driver's own words behind such an error
    std::string note;       // something said once: a log passed over, a line that is no record
};

class RecordSender : public AppendWatch {
public:
    RecordSender() = default;
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;
    ~RecordSender() override;

    // Starts sending the records of the log at `logPath` past its progress
    // file to the database at `connection`; makes the tables when they are
    // missing and `createTables`.
    void Start(const std::string& logPath, const std::string& connection, bool createTables);
    // The same into any store (a fake one in the tests).
    void Start(const std::string& logPath, std::unique_ptr<RecordStore> store);
    // Told by the log around each record it appends (RecordLog::Watch): a
    // record appended whole wakes the sender and counts as waiting at once,
    // and the sender counts the file only while no append is under way, so
    // that it always knows which lines are this run's.
    void AppendBegins() override;
    void AppendEnded(bool written) override;
    SenderStatus Status() const;
    // A plain line when the database's state changed since the last call (it
    // went away, came back, or a note came), else empty.
    std::string News();
    // Asks the sender to send what waits and stop; true once it has (all
    // sent, or the database could not be reached), waiting up to `wait`.
    bool Ended(std::chrono::milliseconds wait);
    // Gives the records waiting up to `bound` to reach the database, then
    // stops. False when a call to the database is still under way at the
    // bound (a frozen server): the thread is then left to the end of the
    // process, which must not wait for it.
    bool Finish(std::chrono::milliseconds bound);
    bool Running() const { return shared_ != nullptr; }

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The database's state in a few words for a header or a summary ("database:
// 24 sent, 0 waiting").
std::string SenderStatusText(const SenderStatus& status);
// What the station says at its end: what was sent, what waits and why, what
// was refused and kept, what was lost to a cut log; "none waiting" only when
// all of it is nothing.
std::string DatabaseEndText(const SenderStatus& status, const std::string& logPath);
// True when nothing of the log is outside the database (none waiting, none
// kept refused, none lost).
bool AllInDatabase(const SenderStatus& status);
