// ODBC handles that free themselves, and the status every ODBC call gives
// back: its SQLSTATE and each diagnostic record of the driver, so that no
// path forgets a handle or the server's word on a failure.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>
#include <vector>

// One diagnostic record: SQLSTATE ("23505"), the native code, the text.
struct DbDiagnostic {
    std::string state;
    long native = 0;
    std::string message;
};

// What one call came to. `ok` for SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (and
// SQL_NO_DATA where a call says so); otherwise the diagnostics say why.
struct DbStatus {
    bool ok = true;
    std::string what;  // the step that failed: "prepare", "commit", ...
    std::vector<DbDiagnostic> diagnostics;

    static DbStatus Failed(const std::string& what, const std::string& state, const std::string& message);
    // The first record's SQLSTATE; empty when the driver gave none.
    std::string State() const;
    // "what: [STATE] text; [STATE] other text" on one line, each text once.
    std::string Text() const;
};

bool OdbcSucceeded(SQLRETURN result);

// An ODBC handle of one type, freed when it goes; a connection handle is
// disconnected first.
class OdbcHandle {
public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    OdbcHandle(OdbcHandle&& other) noexcept { *this = std::move(other); }
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    ~OdbcHandle() { Free(); }

    // A new handle of `type` under `parent` (none for an environment).
    static DbStatus Allocate(SQLSMALLINT type, const OdbcHandle* parent, OdbcHandle* made);

    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    // The status of `result`, a call's return on this handle, with every
    // diagnostic record the handle holds when it failed.
    DbStatus Status(SQLRETURN result, const std::string& what) const;
    void Free();

private:
    SQLSMALLINT type_ = SQL_HANDLE_STMT;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
    bool connected_ = false;
    friend class OdbcConnection;
};

// The environment and one connection to a data source, both freed (and
// disconnected, any open transaction rolled back) when it goes.
class OdbcConnection {
public:
    // `text` a connection string or "DSN=name"; waits at most
    // `loginSeconds` for the server.
    DbStatus Open(const std::string& text, int loginSeconds, int statementSeconds);
    bool IsOpen() const { return static_cast<bool>(dbc_) && dbc_.connected_; }
    DbStatus EndTransaction(bool commit);
    // A statement bounded by `statementSeconds` where the driver has a query
    // timeout (one without keeps its default: none).
    DbStatus NewStatement(OdbcHandle* statement);
    void Close();
    ~OdbcConnection() { Close(); }

private:
    OdbcHandle env_;
    OdbcHandle dbc_;
    int statementSeconds_ = 0;
};
