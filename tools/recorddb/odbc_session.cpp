// The ODBC handles' lifetimes and their diagnostics gathered into a status.
#include "odbc_session.h"

namespace {
// A driver rarely gives more; past this the rest is noise.
constexpr SQLSMALLINT MOST_DIAGNOSTICS = 16;

// Line breaks and tabs become spaces and trailing spaces are dropped, so a driver's multi-line
// message prints on one line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        c = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}
}  // namespace

// SUCCESS_WITH_INFO counts as success, so Status gathers none of its diagnostics.
bool OdbcSucceeded(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// Builds a status for a failure with no handle to ask, carrying one record with native code 0.
DbStatus DbStatus::Failed(const std::string& what, const std::string& state, const std::string& message) {
    DbStatus status;
    status.ok = false;
    status.what = what;
    status.diagnostics.push_back({state, 0, message});
    return status;
}

std::string DbStatus::State() const {
    return diagnostics.empty() ? std::string() : diagnostics.front().state;
}

// Gives "what: [state] message; [state] message". A record whose message already appears inside
// earlier messages is skipped; empty messages are never skipped.
std::string DbStatus::Text() const {
    std::string text = what + ":";
    std::string said;
    for (const DbDiagnostic& d : diagnostics) {
        // A driver often repeats the server's words in a later record.
        if (!d.message.empty() && said.find(d.message) != std::string::npos) {
            continue;
        }
        text += std::string(&d == &diagnostics.front() ? " " : "; ") + (d.state.empty() ? "" : "[" + d.state + "] ") +
                d.message;
        said += d.message + "\n";
    }
    return OneLine(text);
}

// Frees this handle first, then takes the other's and nulls it, so only one object ever frees the
// ODBC handle.
OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
        Free();
        type_ = other.type_;
        handle_ = other.handle_;
        connected_ = other.connected_;
        other.handle_ = SQL_NULL_HANDLE;
        other.connected_ = false;
    }
    return *this;
}

// A second call returns at once on the null handle. A connected connection handle is rolled back
// and disconnected first, since ODBC will not free one that is still connected; those results are
// ignored.
void OdbcHandle::Free() {
    if (handle_ == SQL_NULL_HANDLE) {
        return;
    }
    if (type_ == SQL_HANDLE_DBC && connected_) {
        // A transaction left open is rolled back by the server when the
        // connection goes; a broken connection may refuse to say goodbye.
        SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
        SQLDisconnect(handle_);
    }
    SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
    connected_ = false;
}

// `made` is freed first and stays null on failure. The failure's diagnostics are read from the
// parent, because no new handle exists; an environment has no parent, hence the fixed message.
DbStatus OdbcHandle::Allocate(SQLSMALLINT type, const OdbcHandle* parent, OdbcHandle* made) {
    made->Free();
    SQLHANDLE handle = SQL_NULL_HANDLE;
    SQLRETURN result = SQLAllocHandle(type, parent == nullptr ? SQL_NULL_HANDLE : parent->get(), &handle);
    if (!OdbcSucceeded(result)) {
        return parent == nullptr ? DbStatus::Failed("ODBC", "", "the ODBC driver manager did not start")
                                 : parent->Status(result, type == SQL_HANDLE_STMT ? "statement" : "ODBC connection");
    }
    *made = OdbcHandle(type, handle);
    return DbStatus();
}

DbStatus OdbcHandle::Status(SQLRETURN result, const std::string& what) const {
    DbStatus status;
    status.what = what;
    status.ok = OdbcSucceeded(result);
    if (status.ok) {
        return status;
    }
    // Records number from 1. The loop stops at the first record the driver does not return, or
    // after 16.
    for (SQLSMALLINT record = 1; handle_ != SQL_NULL_HANDLE && record <= MOST_DIAGNOSTICS; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!OdbcSucceeded(SQLGetDiagRec(type_, handle_, record, state, &native, text, sizeof text, &length))) {
            break;
        }
        status.diagnostics.push_back(
            {reinterpret_cast<char*>(state), static_cast<long>(native), OneLine(reinterpret_cast<char*>(text))});
    }
    // A failed status always carries at least one record, so State and Text have something to
    // show.
    if (status.diagnostics.empty()) {
        status.diagnostics.push_back(
            {"", 0, result == SQL_INVALID_HANDLE ? "invalid handle" : "no word from the driver"});
    }
    return status;
}

// Steps run in order: environment, ODBC 3 version, connection handle, login timeout, connect,
// autocommit off. Each runs only if all before it succeeded, and any failure closes both handles.
DbStatus OdbcConnection::Open(const std::string& text, int loginSeconds, int statementSeconds) {
    Close();
    statementSeconds_ = statementSeconds;
    DbStatus status = OdbcHandle::Allocate(SQL_HANDLE_ENV, nullptr, &env_);
    if (!status.ok) {
        return status;
    }
    // The ODBC version has to be set on the environment before a connection handle can be
    // allocated on it.
    status = env_.Status(
        SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        "ODBC version");
    if (status.ok) {
        status = OdbcHandle::Allocate(SQL_HANDLE_DBC, &env_, &dbc_);
    }
    // Without a login timeout a server that takes the connection and never
    // answers holds the connect for good.
    if (status.ok) {
        status = dbc_.Status(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginSeconds)), 0),
                             "login timeout");
    }
    if (status.ok) {
        // Not every driver has a connection timeout; one that has none still
        // has the login timeout, and the sender waits on its own thread.
        SQLSetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(statementSeconds)), 0);
        // SQLDriverConnect takes a non-const buffer, hence the copy; the completed string it
        // writes to `out` is not used.
        std::string in = text;
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        status = dbc_.Status(SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(&in[0]), SQL_NTS, out,
                                              sizeof out, &outLength, SQL_DRIVER_NOPROMPT),
                             "cannot connect to the database");
        // Only a successful connect is marked, so Free disconnects only a connection that was
        // made.
        dbc_.connected_ = status.ok;
    }
    if (status.ok) {
        // With autocommit off, work stays in a transaction until EndTransaction; Free rolls back
        // whatever is left.
        status = dbc_.Status(
            SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            "transactions");
    }
    if (!status.ok) {
        Close();
    }
    return status;
}

DbStatus OdbcConnection::EndTransaction(bool commit) {
    if (!IsOpen()) {
        // When not open, returns a status with SQLSTATE 08003 without calling ODBC.
        return DbStatus::Failed(commit ? "commit" : "rollback", "08003", "not connected");
    }
    return dbc_.Status(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), commit ? SQL_COMMIT : SQL_ROLLBACK),
                       commit ? "commit" : "rollback");
}

DbStatus OdbcConnection::NewStatement(OdbcHandle* statement) {
    if (!IsOpen()) {
        return DbStatus::Failed("statement", "08003", "not connected");
    }
    DbStatus status = OdbcHandle::Allocate(SQL_HANDLE_STMT, &dbc_, statement);
    if (status.ok) {
        // The query timeout comes from Open's statementSeconds. If the driver refuses it, the
        // statement is still returned.
        SQLSetStmtAttr(statement->get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(statementSeconds_)), 0);
    }
    return status;
}

void OdbcConnection::Close() {
    // The connection goes before the environment, which ODBC will not free while it still has
    // connections.
    dbc_.Free();
    env_.Free();
}
