// The records' database over ODBC (unixODBC on Linux, odbc32 on Windows: one
// API, one code path): connecting with bounded waits, the tables (created
// when missing and allowed), storing records so that a record already there
// counts as sent and is never doubled, and reading the rows back as records.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "record.h"

// How long a connect may wait for the server's answer, and a statement.
constexpr int DB_LOGIN_TIMEOUT_SECONDS = 3;
constexpr int DB_STATEMENT_TIMEOUT_SECONDS = 20;

// The file that holds the tables' definition, for a database administrator.
inline constexpr char DB_SCHEMA_FILE[] = "packaging/database/glyphstation-schema.sql";

// What became of one record of a batch: now in the database, there
// already (sent before: its id is the key), or refused for a fault of its
// own (a value a column or an index cannot hold, a rule of the table), with
// the database's word on it.
enum class StoreVerdict { STORED, ALREADY, REFUSED };
struct RecordVerdict {
    StoreVerdict verdict = StoreVerdict::STORED;
    std::string reason;  // REFUSED: why
};

// Whether a failure belongs to the record that caused it rather than to
// the connection or the server: such a record is refused alone and the
// records after it go on.
bool RecordLevelState(const std::string& sqlState);

// Which records to read back: an empty field does not filter.
struct RecordFilter {
    std::string since;  // UTC, "2026-12-13T00:00:00Z": records that began then or later
    std::string until;  // records that began before this
    std::vector<std::string> stations;
    // With a period: also every other try on the same station, port and
    // round as a try of the period, so that a board whose tries straddle
    // the period's edge reads whole, as a report over the files reads it.
    bool wholeBoards = false;
};

struct DbParameters;
struct DbStatus;
class OdbcConnection;
class OdbcHandle;

// Takes the records read, one at a time in their order; false stops the
// reading (the reader then fails with *error as the sink set it).
using RecordSink = std::function<bool(Record&& record, std::string* error)>;

class RecordDb {
public:
    RecordDb();
    RecordDb(const RecordDb&) = delete;
    RecordDb& operator=(const RecordDb&) = delete;
    ~RecordDb();

    // `connection` is an ODBC connection string (Driver=...;Server=...) or the
    // name of a data source. False and *error (the driver's own words with
    // their SQLSTATE) when it cannot connect within the login timeout.
    bool Connect(const std::string& connection, std::string* error);
    bool Connected() const;
    void Close();

    // True when the tables are there; when they are not and `create`, makes
    // them. Otherwise false and *error, naming DB_SCHEMA_FILE.
    bool EnsureTables(bool create, std::string* error);
    // Stores the records, one verdict each in their order; false and *error
    // when the connection or the server failed (the session is then closed:
    // connect again), and nothing of the batch is known to be stored.
    bool Store(const std::vector<Record>& records, std::vector<RecordVerdict>* verdicts, std::string* error);
    // Every record the filter lets through, oldest first, each handed to
    // `sink` whole (with its steps) as its rows arrive: nothing holds them
    // all.
    bool Read(const RecordFilter& filter, const RecordSink& sink, std::string* error);
    // The same gathered into *records.
    bool Read(const RecordFilter& filter, std::vector<Record>* records, std::string* error);

    // The SQLSTATE of the last failure ("23505"), empty after success.
    const std::string& LastState() const { return state_; }

private:
    // True for `status.ok`; otherwise *error is its text without the
    // connection's secrets, and LastState() its SQLSTATE.
    bool Check(const DbStatus& status, std::string* error);
    bool NewStatement(OdbcHandle* statement, std::string* error);
    bool Execute(const std::string& sql, std::string* error);
    bool InsertRecords(const Record* rows, size_t count, std::string* error);
    bool Run(const std::string& sql, const std::function<bool(OdbcHandle&, DbParameters*)>& bind, std::string* error);
    bool EndTransaction(bool commit, std::string* error);
    bool StoreOneByOne(const std::vector<Record>& records, std::vector<RecordVerdict>* verdicts, std::string* error);
    bool Exists(const std::string& id, bool* found, std::string* error);

    std::unique_ptr<OdbcConnection> session_;
    std::map<std::string, OdbcHandle> prepared_;  // the inserts, by their text; freed before the session
    std::string state_;
    std::string connection_;  // its secrets are kept out of every error
};

// Every record of the database at `connection` the filter lets through,
// handed to `sink` one at a time: what a report counts in place of record
// files.
bool ReadDatabaseRecords(const std::string& connection, const RecordFilter& filter, const RecordSink& sink,
                         std::string* error);
// The records of the database at `connection`, as JSON Lines lines (each
// with its line end) in the form the station's log holds them: what a report
// reads in place of record files.
bool ReadDatabaseRecordLines(const std::string& connection, const RecordFilter& filter, std::vector<std::string>* lines,
                             std::string* error);
