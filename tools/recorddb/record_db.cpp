// The ODBC calls behind RecordDb. Every call's result is checked: a driver
// that failed a statement may still report success for the commit after it,
// with nothing written. Text goes to and from the driver as UTF-16 (the
// wide-character calls), so that it does not pass through the code page of
// the system (Shift_JIS on a Japanese Windows).
#include "record_db.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <deque>
#include <functional>
#include <map>

#include "db_schema.h"
#include "record_json.h"
#include "record_sql.h"
#include "record_time.h"
#include "record_values.h"
#include "db_secrets.h"

namespace {
static_assert(sizeof(SQLWCHAR) == 2, "ODBC wide characters are UTF-16");
using WideText = std::basic_string<SQLWCHAR>;

// Parameters per INSERT: one statement carries many rows, so that a backlog
// does not cost a round trip to the server per row; within the parameter
// limits of the common servers (2100 for SQL Server).
constexpr size_t PARAMETERS_PER_INSERT = 1050;

WideText Utf16(const std::string& text) {
    WideText wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned long code = 0xFFFD;
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;  // not UTF-8: the replacement character
        } else {
            code = length == 1 ? c : c & (0x7F >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                valid = valid && (next >> 6) == 2;
                code = (code << 6) | (next & 0x3F);
            }
            if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                length = 1;
            }
            i += length;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<SQLWCHAR>(code));
        }
    }
    return wide;
}

std::string Utf8(const WideText& wide) {
    std::string text;
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned long code = wide[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (code >> 12)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (code >> 18)));
            text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

// The schema file's statements, without their comments.
std::vector<std::string> SchemaStatements() {
    std::string text;
    std::string schema = DB_SCHEMA_SQL;
    for (size_t at = 0; at < schema.size();) {
        size_t end = schema.find('\n', at);
        std::string line = schema.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t comment = line.find("--");
        text += line.substr(0, comment) + "\n";
        at = end == std::string::npos ? schema.size() : end + 1;
    }
    std::vector<std::string> statements;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(';', at);
        std::string statement = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos) {
            statements.push_back(statement);
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return statements;
}

}  // namespace

// Class 22: a value a column cannot hold; 23: a key or a rule of the table
// (the record there already among them); 44: a view's check; 54: a limit of
// the server met by this record's values (an index row too long). Not the
// connection's classes (08, 57), nor a transaction's (40), nor the schema's
// or the rights' (42), which every record would meet alike.
bool RecordLevelState(const std::string& state) {
    static const char* const classes[] = {"22", "23", "44", "54"};
    for (const char* c : classes) {
        if (state.compare(0, 2, c) == 0) {
            return true;
        }
    }
    return false;
}

// The parameters of one statement, each at a fixed address until it has run.
struct DbParameters {
    std::deque<WideText> texts;
    std::deque<SQLLEN> lengths;
    std::deque<SQLINTEGER> numbers;
    std::deque<double> reals;
    std::deque<SQL_TIMESTAMP_STRUCT> times;
    SQLUSMALLINT count = 0;
};

namespace {
SQLRETURN BindText(SQLHSTMT statement, DbParameters* p, const std::string& value, bool null = false) {
    p->texts.push_back(Utf16(value));
    const WideText& text = p->texts.back();
    p->lengths.push_back(null ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR)));
    SQLULEN size = text.empty() ? 1 : text.size();
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                            const_cast<SQLWCHAR*>(text.c_str()), p->lengths.back(), &p->lengths.back());
}

SQLRETURN BindNumber(SQLHSTMT statement, DbParameters* p, int value, bool null = false) {
    p->numbers.push_back(value);
    p->lengths.push_back(null ? SQL_NULL_DATA : 0);
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p->numbers.back(),
                            0, &p->lengths.back());
}

SQLRETURN BindReal(SQLHSTMT statement, DbParameters* p, double value, bool null = false) {
    p->reals.push_back(value);
    p->lengths.push_back(null ? SQL_NULL_DATA : 0);
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p->reals.back(), 0,
                            &p->lengths.back());
}

SQLRETURN BindTime(SQLHSTMT statement, DbParameters* p, const UtcTime& time) {
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(time.year);
    t.month = static_cast<SQLUSMALLINT>(time.month);
    t.day = static_cast<SQLUSMALLINT>(time.day);
    t.hour = static_cast<SQLUSMALLINT>(time.hour);
    t.minute = static_cast<SQLUSMALLINT>(time.minute);
    t.second = static_cast<SQLUSMALLINT>(time.second);
    p->times.push_back(t);
    p->lengths.push_back(0);
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                            &p->times.back(), 0, &p->lengths.back());
}

bool Ok(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// One cell of a row, bound as its column's kind; an absent cell is NULL.
// A time cell was checked before (TimesOf).
bool BindCell(SQLHSTMT statement, DbParameters* p, const SqlColumn& column, const std::optional<std::string>& cell) {
    bool null = !cell.has_value();
    switch (column.kind) {
        case SqlKind::INTEGER:
            return Ok(BindNumber(statement, p, null ? 0 : static_cast<int>(std::strtol(cell->c_str(), nullptr, 10)),
                                 null));
        case SqlKind::REAL:
            return Ok(BindReal(statement, p, null ? 0 : std::strtod(cell->c_str(), nullptr), null));
        case SqlKind::TIMESTAMP: {
            UtcTime time;
            return !null && ParseUtcTime(*cell, &time) && Ok(BindTime(statement, p, time));
        }
        case SqlKind::TEXT:
            break;
    }
    return Ok(BindText(statement, p, null ? std::string() : *cell, null));
}

// "INSERT INTO table (columns) VALUES (?, ...), (?, ...)" for `rows` rows.
std::string InsertText(const char* table, const std::vector<SqlColumn>& columns, size_t rows) {
    std::string text = std::string("INSERT INTO ") + table + " (" + SqlColumnList(columns) + ") VALUES ";
    for (size_t i = 0; i < rows; ++i) {
        text += (i == 0 ? "" : ", ") + SqlPlaceholders(columns);
    }
    return text;
}

// The column of the record's field `member`, as the field table names it.
std::string ColumnOf(const char* member) {
    for (const FieldInfo& info : RecordFieldInfo()) {
        if (std::string(info.member) == member) {
            return info.sqlColumn;
        }
    }
    return member;
}
}  // namespace

RecordDb::~RecordDb() {
    Close();
}

// True for success; otherwise *error says what failed, in the driver's words
// and with its SQLSTATE, on one line.
bool RecordDb::Check(short result, short handleType, void* handle, const char* what, std::string* error) {
    if (Ok(result)) {
        state_.clear();
        return true;
    }
    state_.clear();
    // Every diagnostic record, not only the first: a driver often puts the
    // server's own word (the constraint, the index) in a later one.
    std::string message;
    for (SQLSMALLINT record = 1; handle != nullptr && record <= 8; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!Ok(SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length))) {
            break;
        }
        std::string words = reinterpret_cast<char*>(text);
        if (record == 1) {
            state_ = reinterpret_cast<char*>(state);
            message = words;
        } else if (message.find(words) == std::string::npos) {
            message += std::string("; [") + reinterpret_cast<char*>(state) + "] " + words;
        }
    }
    if (state_.empty() && message.empty()) {
        message = result == SQL_INVALID_HANDLE ? "invalid handle" : "no word from the driver";
    }
    for (char& c : message) {
        c = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    *error = WithoutSecrets(std::string(what) + ": " + (state_.empty() ? "" : "[" + state_ + "] ") + message,
                            connection_);
    return false;
}

bool RecordDb::Connect(const std::string& connection, std::string* error) {
    Close();
    connection_ = connection;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        *error = "the ODBC driver manager did not start";
        return false;
    }
    env_ = env;
    if (!Check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
               env, "ODBC version", error) ||
        !Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "ODBC connection", error)) {
        Close();
        return false;
    }
    dbc_ = dbc;
    // Without a login timeout a server that takes the connection and never
    // answers holds the connect for good.
    if (!Check(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(DB_LOGIN_TIMEOUT_SECONDS)), 0),
               SQL_HANDLE_DBC, dbc, "login timeout", error)) {
        Close();
        return false;
    }
    // Not every driver has a connection timeout; one that has none still
    // has the login timeout, and the sender waits on its own thread.
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(DB_STATEMENT_TIMEOUT_SECONDS)), 0);
    std::string text = connection.find('=') == std::string::npos ? "DSN=" + connection : connection;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    if (!Check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS, out, sizeof out,
                                &outLength, SQL_DRIVER_NOPROMPT),
               SQL_HANDLE_DBC, dbc, "cannot connect to the database", error)) {
        Close();
        return false;
    }
    if (!Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
               SQL_HANDLE_DBC, dbc, "transactions", error)) {
        Close();
        return false;
    }
    return true;
}

void RecordDb::Close() {
    for (auto& statement : prepared_) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement.second);
    }
    prepared_.clear();
    if (dbc_ != nullptr) {
        // A transaction left open is rolled back by the server when the
        // connection goes; a broken connection may refuse to say goodbye.
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

bool RecordDb::EndTransaction(bool commit, std::string* error) {
    return Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_,
                 commit ? "commit" : "rollback", error);
}

// A statement bounded by the statement timeout where the driver has one (a
// driver without keeps the default: none).
bool RecordDb::NewStatement(void** handle, std::string* error) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_, "statement", error)) {
        return false;
    }
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(DB_STATEMENT_TIMEOUT_SECONDS)), 0);
    *handle = statement;
    return true;
}

bool RecordDb::Execute(const std::string& sql, std::string* error) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!NewStatement(&statement, error)) {
        return false;
    }
    std::string text = sql;
    bool ok = Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                    "statement", error);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok;
}

bool RecordDb::EnsureTables(bool create, std::string* error) {
    auto present = [&](std::string* why) {
        bool there = Execute(std::string("SELECT record_id FROM ") + RECORD_TABLE + " WHERE 1 = 0", why) &&
                     Execute(std::string("SELECT record_id FROM ") + STEP_TABLE + " WHERE 1 = 0", why);
        std::string state = state_;
        std::string ignored;
        // Leaves no failed transaction behind; a rollback that fails means
        // the connection did.
        if (!EndTransaction(false, &ignored)) {
            *why = ignored;
            return -1;
        }
        state_ = state;
        return there ? 1 : state.compare(0, 2, "42") == 0 ? 0 : -1;
    };
    std::string why;
    int found = present(&why);
    if (found < 0) {
        *error = why;
        Close();
        return false;
    }
    if (found == 1) {
        return true;
    }
    if (!create) {
        *error = "the database has no tables for the records (" + why + "); they are made by " + DB_SCHEMA_FILE;
        return false;
    }
    bool made = true;
    for (const std::string& statement : SchemaStatements()) {
        if (!Execute(statement, &why)) {
            made = false;
            break;
        }
    }
    std::string failed = why;
    made = made && EndTransaction(true, &why);
    if (!made) {
        EndTransaction(false, &why);
        // Another station may have made them at the same moment.
        if (present(&why) == 1) {
            return true;
        }
        *error = "cannot make the tables for the records (" + failed + "); have " + DB_SCHEMA_FILE +
                 " run by the database's administrator";
        return false;
    }
    return true;
}

// Binds by `bind` and runs one statement, bounded by the statement timeout
// where the driver has one. Statements are prepared once per connection and
// run again with new values: a backlog goes with fewer round trips.
bool RecordDb::Run(const std::string& sql, const std::function<bool(void*, DbParameters*)>& bind, std::string* error) {
    SQLHSTMT statement = prepared_.count(sql) > 0 ? prepared_[sql] : SQL_NULL_HSTMT;
    if (statement == SQL_NULL_HSTMT) {
        if (!NewStatement(&statement, error)) {
            return false;
        }
        // Prepared, so that the values travel apart from the statement's text.
        std::string text = sql;
        if (!Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                   "prepare", error)) {
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            return false;
        }
        prepared_[sql] = statement;
    }
    DbParameters parameters;
    return (bind(statement, &parameters) || Check(SQL_ERROR, SQL_HANDLE_STMT, statement, "parameters", error)) &&
           Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "insert", error);
}

bool RecordDb::InsertRecords(const Record* rows, size_t count, std::string* error) {
    const std::vector<SqlColumn>& recordColumns = RecordSqlColumns();
    const std::vector<SqlColumn>& stepColumns = StepSqlColumns();
    std::vector<SqlCells> cells(count);
    for (size_t i = 0; i < count; ++i) {
        cells[i] = RecordSqlCells(rows[i]);
        for (size_t k = 0; k < recordColumns.size(); ++k) {
            UtcTime time;
            if (recordColumns[k].kind == SqlKind::TIMESTAMP &&
                (!cells[i][k].has_value() || !ParseUtcTime(*cells[i][k], &time))) {
                state_ = "22007";  // the record's own fault: an invalid time
                *error = "record " + rows[i].id + ": \"" + cells[i][k].value_or("") + "\" is not a UTC time";
                return false;
            }
        }
    }
    size_t recordsPerInsert = std::max<size_t>(1, PARAMETERS_PER_INSERT / recordColumns.size());
    for (size_t first = 0; first < count; first += recordsPerInsert) {
        size_t n = std::min(recordsPerInsert, count - first);
        auto bind = [&](void* statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                for (size_t k = 0; k < recordColumns.size() && ok; ++k) {
                    ok = BindCell(statement, p, recordColumns[k], cells[i][k]);
                }
            }
            return ok && p->count == n * recordColumns.size();
        };
        if (!Run(InsertText(RECORD_TABLE, recordColumns, n), bind, error)) {
            return false;
        }
    }
    // The steps after their records, which their key refers to.
    std::vector<SqlCells> steps;
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < rows[i].steps.size(); ++k) {
            steps.push_back(StepSqlCells(rows[i], k));
        }
    }
    size_t stepsPerInsert = std::max<size_t>(1, PARAMETERS_PER_INSERT / stepColumns.size());
    for (size_t first = 0; first < steps.size(); first += stepsPerInsert) {
        size_t n = std::min(stepsPerInsert, steps.size() - first);
        auto bind = [&](void* statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                for (size_t k = 0; k < stepColumns.size() && ok; ++k) {
                    ok = BindCell(statement, p, stepColumns[k], steps[i][k]);
                }
            }
            return ok && p->count == n * stepColumns.size();
        };
        if (!Run(InsertText(STEP_TABLE, stepColumns, n), bind, error)) {
            return false;
        }
    }
    return true;
}

bool RecordDb::Exists(const std::string& id, bool* found, std::string* error) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!NewStatement(&statement, error)) {
        return false;
    }
    std::string sql = std::string("SELECT record_id FROM ") + RECORD_TABLE + " WHERE record_id = ?";
    DbParameters p;
    bool ok = Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                    "prepare", error) &&
              Check(BindText(statement, &p, id), SQL_HANDLE_STMT, statement, "parameters", error) &&
              Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "query", error);
    if (ok) {
        SQLRETURN fetched = SQLFetch(statement);
        *found = Ok(fetched);
        ok = fetched == SQL_NO_DATA || Check(fetched, SQL_HANDLE_STMT, statement, "query", error);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok && EndTransaction(false, error);
}

bool RecordDb::Store(const std::vector<Record>& records, std::vector<RecordVerdict>* verdicts,
                     std::string* error) {
    verdicts->clear();
    if (dbc_ == nullptr) {
        *error = "not connected";
        return false;
    }
    if (InsertRecords(records.data(), records.size(), error) && EndTransaction(true, error)) {
        verdicts->assign(records.size(), RecordVerdict());
        return true;
    }
    std::string state = state_;
    std::string ignored;
    if (!EndTransaction(false, &ignored) || !RecordLevelState(state)) {
        Close();
        return false;
    }
    // Some record of the batch is there already (sent before the station
    // last ended), or refused: record by record, to tell which.
    return StoreOneByOne(records, verdicts, error);
}

bool RecordDb::StoreOneByOne(const std::vector<Record>& records, std::vector<RecordVerdict>* verdicts,
                             std::string* error) {
    for (const Record& row : records) {
        std::string why;
        if (InsertRecords(&row, 1, &why) && EndTransaction(true, &why)) {
            verdicts->push_back(RecordVerdict());
            continue;
        }
        std::string state = state_;
        if (!EndTransaction(false, error) || !RecordLevelState(state)) {
            *error = why;
            verdicts->clear();
            Close();
            return false;
        }
        // A key's refusal may be this record's own copy, or another rule
        // broken: the record's id tells.
        bool found = false;
        if (!Exists(row.id, &found, error)) {
            verdicts->clear();
            Close();
            return false;
        }
        RecordVerdict verdict;
        verdict.verdict = found ? StoreVerdict::ALREADY : StoreVerdict::REFUSED;
        verdict.reason = found ? "" : why;
        verdicts->push_back(verdict);
    }
    return true;
}

namespace {
// One column of the current row as text; *null when it holds none.
bool GetText(SQLHSTMT statement, SQLUSMALLINT column, std::string* value, bool* null = nullptr) {
    WideText wide;
    SQLWCHAR piece[1024];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN result = SQLGetData(statement, column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
        if (result == SQL_NO_DATA) {
            break;
        }
        if (!Ok(result)) {
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            if (null != nullptr) {
                *null = true;
            }
            break;
        }
        size_t room = sizeof piece / sizeof(SQLWCHAR) - 1;
        bool more = result == SQL_SUCCESS_WITH_INFO &&
                    (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > room);
        wide.append(piece, more ? room : static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
        if (!more) {
            break;
        }
    }
    *value = Utf8(wide);
    return true;
}

bool GetNumber(SQLHSTMT statement, SQLUSMALLINT column, int* value, bool* null = nullptr);

// The current row as cells, each read as its column's kind: a time as the
// record writes it, a real number as the record keeps it.
bool ReadCells(SQLHSTMT statement, const std::vector<SqlColumn>& columns, SqlCells* cells) {
    cells->clear();
    for (size_t k = 0; k < columns.size(); ++k) {
        SQLUSMALLINT column = static_cast<SQLUSMALLINT>(k + 1);
        SQLLEN indicator = 0;
        bool null = false;
        std::string text;
        switch (columns[k].kind) {
            case SqlKind::TIMESTAMP: {
                SQL_TIMESTAMP_STRUCT t{};
                if (!Ok(SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator))) {
                    return false;
                }
                null = indicator == SQL_NULL_DATA;
                UtcTime time;
                time.year = t.year;
                time.month = t.month;
                time.day = t.day;
                time.hour = t.hour;
                time.minute = t.minute;
                time.second = t.second;
                text = UtcTimeText(time);
                break;
            }
            case SqlKind::REAL: {
                double value = 0;
                if (!Ok(SQLGetData(statement, column, SQL_C_DOUBLE, &value, sizeof value, &indicator))) {
                    return false;
                }
                null = indicator == SQL_NULL_DATA;
                text = SecondsText(value);
                break;
            }
            case SqlKind::INTEGER: {
                int value = 0;
                if (!GetNumber(statement, column, &value, &null)) {
                    return false;
                }
                text = std::to_string(value);
                break;
            }
            case SqlKind::TEXT:
                if (!GetText(statement, column, &text, &null)) {
                    return false;
                }
                break;
        }
        cells->push_back(null ? std::nullopt : std::optional<std::string>(text));
    }
    return true;
}

bool GetNumber(SQLHSTMT statement, SQLUSMALLINT column, int* value, bool* null) {
    SQLINTEGER number = 0;
    SQLLEN indicator = 0;
    if (!Ok(SQLGetData(statement, column, SQL_C_SLONG, &number, sizeof number, &indicator))) {
        return false;
    }
    if (null != nullptr) {
        *null = indicator == SQL_NULL_DATA;
    }
    *value = indicator == SQL_NULL_DATA ? 0 : number;
    return true;
}
}  // namespace

bool RecordDb::Read(const RecordFilter& filter, std::vector<Record>* records, std::string* error) {
    records->clear();
    if (dbc_ == nullptr) {
        *error = "not connected";
        return false;
    }
    UtcTime since;
    UtcTime until;
    if ((!filter.since.empty() && !ParseUtcTime(filter.since, &since)) ||
        (!filter.until.empty() && !ParseUtcTime(filter.until, &until))) {
        *error = "a time to filter by is not a UTC time such as 2026-12-13T00:00:00Z";
        return false;
    }
    // The filter in the statement, so that only its rows leave the server;
    // its values bound in the order of the clauses.
    const std::string began = ColumnOf("time");
    const std::string station = ColumnOf("station");
    std::string period;
    const std::string row = filter.wholeBoards ? "w." : "r.";
    period += filter.since.empty() ? "" : " AND " + row + began + " >= ?";
    period += filter.until.empty() ? "" : " AND " + row + began + " < ?";
    std::string where = " WHERE 1 = 1";
    if (!period.empty() && filter.wholeBoards) {
        // A board is the tries on one station, port and round.
        where += std::string(" AND EXISTS (SELECT 1 FROM ") + RECORD_TABLE + " w WHERE 1 = 1";
        for (const char* member : {"station", "port", "round"}) {
            where += " AND w." + ColumnOf(member) + " = r." + ColumnOf(member);
        }
        where += period + ")";
    } else {
        where += period;
    }
    if (!filter.stations.empty()) {
        where += " AND r." + station + " IN (?";
        for (size_t i = 1; i < filter.stations.size(); ++i) {
            where += ", ?";
        }
        where += ")";
    }
    auto bindFilter = [&](SQLHSTMT statement, DbParameters* p, std::string* why) {
        bool ok = (filter.since.empty() ||
                   Check(BindTime(statement, p, since), SQL_HANDLE_STMT, statement, "parameters", why)) &&
                  (filter.until.empty() ||
                   Check(BindTime(statement, p, until), SQL_HANDLE_STMT, statement, "parameters", why));
        for (size_t i = 0; i < filter.stations.size() && ok; ++i) {
            ok = Check(BindText(statement, p, filter.stations[i]), SQL_HANDLE_STMT, statement, "parameters", why);
        }
        return ok;
    };
    const std::vector<SqlColumn>& recordColumns = RecordSqlColumns();
    const std::vector<SqlColumn>& stepColumns = StepSqlColumns();
    std::string queries[2] = {
        "SELECT " + SqlColumnList(recordColumns, "r.") + " FROM " + RECORD_TABLE + " r" + where + " ORDER BY r." +
            began + ", r.record_id",
        "SELECT " + SqlColumnList(stepColumns, "s.") + " FROM " + STEP_TABLE + " s JOIN " + RECORD_TABLE +
            " r ON r.record_id = s.record_id" + where + " ORDER BY s.record_id, s.step_number"};
    std::map<std::string, size_t> byId;
    bool ok = true;
    for (int q = 0; q < 2 && ok; ++q) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (!NewStatement(&statement, error)) {
            return false;
        }
        DbParameters p;
        ok = Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&queries[q][0]), SQL_NTS), SQL_HANDLE_STMT,
                   statement, "prepare", error) &&
             bindFilter(statement, &p, error) && Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "query", error);
        while (ok) {
            SQLRETURN fetched = SQLFetch(statement);
            if (fetched == SQL_NO_DATA) {
                break;
            }
            if (!(ok = Check(fetched, SQL_HANDLE_STMT, statement, "query", error))) {
                break;
            }
            const std::vector<SqlColumn>& columns = q == 0 ? recordColumns : stepColumns;
            SqlCells cells;
            bool got = ReadCells(statement, columns, &cells);
            std::string why;
            if (got && q == 0) {
                Record record;
                if (!RecordFromSqlCells(cells, &record, &why)) {
                    *error = std::string("a row of ") + RECORD_TABLE + ": " + why;
                    ok = false;
                    break;
                }
                byId[record.id] = records->size();
                records->push_back(record);
            } else if (got) {
                std::string id;
                int number = 0;
                RecordStep step;
                if (!StepFromSqlCells(cells, &id, &number, &step, &why)) {
                    *error = std::string("a row of ") + STEP_TABLE + ": " + why;
                    ok = false;
                    break;
                }
                auto found = byId.find(id);
                if (found != byId.end()) {
                    (*records)[found->second].steps.push_back(step);
                }
            }
            if (!got) {
                ok = Check(SQL_ERROR, SQL_HANDLE_STMT, statement, "reading a row", error);
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    std::string ignored;
    if (!EndTransaction(false, ok ? error : &ignored)) {
        ok = false;
    }
    return ok;
}

bool ReadDatabaseRecordLines(const std::string& connection, const RecordFilter& filter, std::vector<std::string>* lines,
                             std::string* error) {
    RecordDb db;
    std::vector<Record> rows;
    if (!db.Connect(connection, error) || !db.EnsureTables(false, error) || !db.Read(filter, &rows, error)) {
        return false;
    }
    lines->clear();
    for (const Record& row : rows) {
        lines->push_back(JsonRecordLine(row));
    }
    return true;
}
