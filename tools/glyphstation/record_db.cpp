// The ODBC calls behind RecordDb. Every call's result is checked: a driver
// that failed a statement may still report success for the commit after it,
// with nothing written. Text goes to and from the driver as UTF-16 (the
// wide-character calls), so that it does not pass through the code page of
// the system (Shift_JIS on a Japanese Windows).
#include "record_db.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

#include "db_schema.h"

namespace {
// Utf16 and Utf8 build and split surrogate pairs in 16-bit units, so a platform whose SQLWCHAR is
// wider would pass the driver text it reads wrongly; the build stops there instead.
static_assert(sizeof(SQLWCHAR) == 2, "ODBC wide characters are UTF-16");
using WideText = std::basic_string<SQLWCHAR>;

// Rows per INSERT: one statement carries many rows, so that a backlog does
// not cost a round trip to the server per row; within the parameter limits
// of the common servers (2100 for SQL Server).
constexpr size_t RECORDS_PER_INSERT = 50;  // 21 parameters each
// A full record statement binds 50 × RECORD_COLUMNS_COUNT (25) = 1250 parameters and a full step
// statement 150 × STEP_COLUMNS_COUNT (7) = 1050, both under 2100.
constexpr size_t STEPS_PER_INSERT = 150;   // 6 each

// Decodes UTF-8 one sequence at a time and emits UTF-16 units. A bad sequence becomes U+FFFD and
// only its lead byte is consumed, so the next byte is tried again as a fresh lead.
WideText Utf16(const std::string& text) {
    WideText wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned long code = 0xFFFD;
        // The lead byte sets the sequence length: 0xxxxxxx → 1, 110xxxxx → 2, 1110xxxx → 3,
        // 11110xxx → 4; a continuation byte or 0xF8 and up gives 0. For "é" (C3 A9), C3 >> 5 is 6,
        // so the length is 2.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;  // not UTF-8: the replacement character
        } else {
            // 0x7F >> length keeps the payload bits of the lead: 0x1F for 2 bytes, 0x0F for 3,
            // 0x07 for 4. For C3 A9: C3 & 1F = 03, then (03 << 6) | (A9 & 3F) = 0xE9.
            code = length == 1 ? c : c & (0x7F >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                valid = valid && (next >> 6) == 2;
                code = (code << 6) | (next & 0x3F);
            }
            // A continuation byte that is not 10xxxxxx, a value past U+10FFFF, or a UTF-16
            // surrogate value all fall back to U+FFFD with length 1.
            if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                length = 1;
            }
            i += length;
        }
        // Code points above the BMP become a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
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

// Turns driver text back into UTF-8. A high surrogate directly followed by a low one is joined
// into one code point. Any other surrogate unit becomes U+FFFD, written as three bytes.
std::string Utf8(const WideText& wide) {
    std::string text;
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned long code = wide[i];
        // D83D DE00 → 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped by the
        // extra ++i.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // The code point's range picks the encoded length: below 0x80 one byte, below 0x800 two,
        // below 0x10000 three, else four.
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
    // Works in two passes. The first cuts every line from "--" to its end but keeps the newline.
    // The second splits on ';' and drops pieces that hold only whitespace. Both cuts are purely
    // textual, so the schema must hold neither "--" nor ';' inside a literal.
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
        // Text after the last ';' is kept as a statement only when it is not blank.
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos) {
            statements.push_back(statement);
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return statements;
}

// Whether a failure is the record's own (class 22: a value the column
// cannot hold; class 23: a key or constraint, such as the record being
// there already) rather than the connection's or the server's.
bool RecordLevel(const std::string& state) {
    // A SQLSTATE's class is its first two characters. An empty state, as when the driver gave no
    // diagnostic, matches neither class, so the caller treats the failure as the connection's.
    return state.compare(0, 2, "22") == 0 || state.compare(0, 2, "23") == 0;
}

}  // namespace

// The parameters of one statement, each at a fixed address until it has run.
struct DbParameters {
    // Deques, because push_back never moves earlier elements. Each SQLBindParameter keeps the
    // address of its value and its indicator until SQLExecute, so a reallocating vector would
    // leave earlier bindings pointing at freed memory. lengths serves every kind of parameter, one
    // entry per bind. count is the 1-based number of the last parameter bound.
    std::deque<WideText> texts;
    std::deque<SQLLEN> lengths;
    std::deque<SQLINTEGER> numbers;
    std::deque<double> reals;
    std::deque<SQL_TIMESTAMP_STRUCT> times;
    SQLUSMALLINT count = 0;
};

namespace {
// Binds one UTF-16 string. The indicator is its length in bytes (characters × 2), while the column
// size is in characters. An empty string declares size 1 and sends 0 bytes.
SQLRETURN BindText(SQLHSTMT statement, DbParameters* p, const std::string& value) {
    p->texts.push_back(Utf16(value));
    const WideText& text = p->texts.back();
    p->lengths.push_back(static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR)));
    SQLULEN size = text.empty() ? 1 : text.size();
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                            const_cast<SQLWCHAR*>(text.c_str()), p->lengths.back(), &p->lengths.back());
}

// With null set, the indicator is SQL_NULL_DATA, so the driver sends NULL and ignores the
// placeholder value.
SQLRETURN BindNumber(SQLHSTMT statement, DbParameters* p, int value, bool null = false) {
    p->numbers.push_back(value);
    p->lengths.push_back(null ? SQL_NULL_DATA : 0);
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p->numbers.back(),
                            0, &p->lengths.back());
}

// Same NULL handling as BindNumber, for a double column.
SQLRETURN BindReal(SQLHSTMT statement, DbParameters* p, double value, bool null = false) {
    p->reals.push_back(value);
    p->lengths.push_back(null ? SQL_NULL_DATA : 0);
    return SQLBindParameter(statement, ++p->count, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p->reals.back(), 0,
                            &p->lengths.back());
}

// Whole seconds only: the fraction stays 0. Column size 19 is the width of "yyyy-mm-dd hh:mm:ss".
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

// SQL_SUCCESS_WITH_INFO (a warning, such as truncated data) counts as success. SQL_NO_DATA does
// not, so callers that expect it test for it before calling Check.
bool Ok(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// The column order here must match the bind order in InsertRecords, one placeholder per column.
const char INSERT_RECORD[] =
    "INSERT INTO glyph_record (record_id, began_at, station, round_number, port, device, try_number, started_by, "
    "adapter_vendor_id, adapter_product_id, adapter_manufacturer, adapter_product, adapter_serial, "
    "adapter_location, adapter_latency_ms, repeat_count, result, seconds, part1_sha256, part2_sha256, unit, lot, "
    "operator_name, software, step_count) VALUES ";
// Used both to build the placeholder rows and to check that each row bound exactly this many
// parameters.
constexpr int RECORD_COLUMNS_COUNT = 25;
const char INSERT_STEP[] =
    "INSERT INTO glyph_step (record_id, step_number, tool, outcome, blocks, reason, seconds) VALUES ";
// Must match the seven binds per step in InsertRecords.
constexpr int STEP_COLUMNS_COUNT = 7;

// "(?, ?), (?, ?)" for `rows` rows of `columns`.
std::string ValueRows(int columns, size_t rows) {
    // ValueRows(2, 3) gives "(?, ?), (?, ?), (?, ?)". The statement text depends on the row count,
    // so a shorter last batch gets its own prepared statement.
    std::string row = "(?";
    for (int i = 1; i < columns; ++i) {
        row += ", ?";
    }
    row += ")";
    std::string text;
    for (size_t i = 0; i < rows; ++i) {
        text += (i == 0 ? "" : ", ") + row;
    }
    return text;
}
// Read takes these columns in this order by counting, so a column added here needs a matching read
// at the same place.
const char RECORD_COLUMNS[] =
    "r.record_id, r.began_at, r.station, r.round_number, r.port, r.device, r.try_number, r.started_by, "
    "r.adapter_vendor_id, r.adapter_product_id, r.adapter_manufacturer, r.adapter_product, r.adapter_serial, "
    "r.adapter_location, r.adapter_latency_ms, r.repeat_count, r.result, r.seconds, r.part1_sha256, "
    "r.part2_sha256, r.unit, r.lot, r.operator_name, r.software, r.step_count";
}  // namespace

RecordDb::~RecordDb() {
    // Frees the prepared statements and rolls back any open transaction before disconnecting.
    Close();
}

// True for success; otherwise *error says what failed, in the driver's words
// and with its SQLSTATE, on one line.
bool RecordDb::Check(short result, short handleType, void* handle, const char* what, std::string* error) {
    // state_ holds the SQLSTATE of the latest checked call, cleared on success. Store,
    // StoreOneByOne and EnsureTables read it right after a failure to decide whether the record or
    // the connection is at fault.
    if (Ok(result)) {
        state_.clear();
        return true;
    }
    state_.clear();
    std::string message;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    // Only the first diagnostic record is read: a five-character SQLSTATE plus its terminator, and
    // the driver's message.
    if (handle != nullptr && Ok(SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &length))) {
        state_ = reinterpret_cast<char*>(state);
        message = reinterpret_cast<char*>(text);
    } else if (result == SQL_INVALID_HANDLE) {
        message = "invalid handle";
    } else {
        message = "no word from the driver";
    }
    // Line breaks and tabs become spaces, and trailing spaces are trimmed, so the error fits on
    // one log line.
    for (char& c : message) {
        c = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    *error = std::string(what) + ": " + (state_.empty() ? "" : "[" + state_ + "] ") + message;
    return false;
}

bool RecordDb::Connect(const std::string& connection, std::string* error) {
    // Any earlier connection is dropped first. Each failure below also calls Close, so a failed
    // Connect leaves no handles open.
    Close();
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        *error = "the ODBC driver manager did not start";
        return false;
    }
    // Stored at once, so that Close frees the environment on any later failure.
    env_ = env;
    // Under ODBC 3 the version must be set on the environment before a connection handle can be
    // allocated from it.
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
    // Text without '=' is taken as a data source name: "Lab" becomes "DSN=Lab"; a full connection
    // string passes unchanged.
    std::string text = connection.find('=') == std::string::npos ? "DSN=" + connection : connection;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // With NOPROMPT the driver never opens a login dialog; missing details make the call fail. The
    // completed string in out is not used.
    if (!Check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS, out, sizeof out,
                                &outLength, SQL_DRIVER_NOPROMPT),
               SQL_HANDLE_DBC, dbc, "cannot connect to the database", error)) {
        Close();
        return false;
    }
    // With autocommit off, nothing is written until EndTransaction commits, so a batch of records
    // and their steps lands together or not at all.
    if (!Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
               SQL_HANDLE_DBC, dbc, "transactions", error)) {
        Close();
        return false;
    }
    return true;
}

// Statements go first because they belong to the connection. Each handle is reset to nullptr once
// freed, so a later Close, such as the destructor's, frees nothing twice.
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
    // Ends everything done on the connection since the last commit or rollback; it needs a live
    // dbc_.
    return Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_,
                 commit ? "commit" : "rollback", error);
}

// Runs a one-off statement on its own handle, freed afterwards, and uses no prepared statement or
// parameters. The text is copied because the call takes a non-const pointer.
bool RecordDb::Execute(const std::string& sql, std::string* error) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_, "statement", error)) {
        return false;
    }
    std::string text = sql;
    bool ok = Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                    "statement", error);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok;
}

bool RecordDb::EnsureTables(bool create, std::string* error) {
    // Returns 1 when both tables answer a query that returns no rows. It returns 0 when the
    // failure is class 42 (syntax or access rule, where an unknown table falls), and -1 for
    // anything else, taken as a broken connection.
    auto present = [&](std::string* why) {
        bool there = Execute("SELECT record_id FROM glyph_record WHERE 1 = 0", why) &&
                     Execute("SELECT record_id FROM glyph_step WHERE 1 = 0", why);
        // Saved because a successful rollback clears state_. It is restored so that the class test
        // and later callers see the SELECT's state.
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
    // The probe itself failed, not just the tables, so the connection is closed.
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
    // All schema statements share one transaction, committed only after every one has run; the
    // first failure stops the loop.
    for (const std::string& statement : SchemaStatements()) {
        if (!Execute(statement, &why)) {
            made = false;
            break;
        }
    }
    // Kept before the commit and rollback below overwrite why, so the message names the statement
    // that failed.
    std::string failed = why;
    made = made && EndTransaction(true, &why);
    if (!made) {
        // The rollback's result is not needed: the new probe below decides.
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
    // count() is tested first so that a miss does not insert an empty entry into prepared_.
    SQLHSTMT statement = prepared_.count(sql) > 0 ? prepared_[sql] : SQL_NULL_HSTMT;
    if (statement == SQL_NULL_HSTMT) {
        if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_, "statement", error)) {
            return false;
        }
        // A driver without a statement timeout keeps the default (none).
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(DB_STATEMENT_TIMEOUT_SECONDS)), 0);
        // Prepared, so that the values travel apart from the statement's text.
        std::string text = sql;
        if (!Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                   "prepare", error)) {
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            return false;
        }
        // Cached only after a successful prepare, so a failed one is freed and tried afresh next
        // time. The cache holds one handle per distinct SQL text, which means one per batch size.
        prepared_[sql] = statement;
    }
    DbParameters parameters;
    // Every parameter is bound again from number 1 on a fresh DbParameters, which lives until
    // SQLExecute returns. A false bind, including a wrong parameter count, goes through
    // Check(SQL_ERROR) to build the message from the statement's diagnostic, if any.
    return (bind(statement, &parameters) || Check(SQL_ERROR, SQL_HANDLE_STMT, statement, "parameters", error)) &&
           Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "insert", error);
}

bool RecordDb::InsertRecords(const RecordRow* rows, size_t count, std::string* error) {
    // Every time is parsed before any statement runs, so a bad time sends nothing. SQLSTATE 22007
    // marks it as the record's own fault, which sends Store down the one-by-one path.
    std::vector<UtcTime> times(count);
    for (size_t i = 0; i < count; ++i) {
        if (!ParseUtcTime(rows[i].time, &times[i])) {
            state_ = "22007";  // the record's own fault: an invalid time
            *error = "record " + rows[i].id + ": \"" + rows[i].time + "\" is not a UTC time";
            return false;
        }
    }
    // Nothing is committed here; the caller commits. For 120 records the batches are 50, 50 and
    // 20, and the last uses ValueRows(25, 20).
    for (size_t first = 0; first < count; first += RECORDS_PER_INSERT) {
        size_t n = std::min(RECORDS_PER_INSERT, count - first);
        // Binds row after row in column order and stops at the first failed bind, since ok is part
        // of the loop condition.
        auto bind = [&](void* statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                const RecordRow& row = rows[i];
                ok = Ok(BindText(statement, p, row.id)) && Ok(BindTime(statement, p, times[i])) &&
                     Ok(BindText(statement, p, row.station)) && Ok(BindNumber(statement, p, row.round)) &&
                     Ok(BindText(statement, p, row.port)) && Ok(BindText(statement, p, row.device)) &&
                     Ok(BindNumber(statement, p, row.tryNumber)) && Ok(BindText(statement, p, row.startedBy)) &&
                     Ok(BindText(statement, p, row.adapterVendorId)) &&
                     Ok(BindText(statement, p, row.adapterProductId)) &&
                     Ok(BindText(statement, p, row.adapterManufacturer)) &&
                     Ok(BindText(statement, p, row.adapterProduct)) && Ok(BindText(statement, p, row.adapterSerial)) &&
                     Ok(BindText(statement, p, row.adapterLocation)) &&
                     Ok(BindNumber(statement, p, row.adapterLatencyMs.value_or(0), !row.adapterLatencyMs)) &&
                     Ok(BindNumber(statement, p, row.repeat)) && Ok(BindText(statement, p, ResultText(row.passed))) &&
                     Ok(BindReal(statement, p, row.seconds)) && Ok(BindText(statement, p, row.part1Sha256)) &&
                     Ok(BindText(statement, p, row.part2Sha256)) && Ok(BindText(statement, p, row.unit)) &&
                     Ok(BindText(statement, p, row.lot)) && Ok(BindText(statement, p, row.operatorName)) &&
                     Ok(BindText(statement, p, row.software)) &&
                     Ok(BindNumber(statement, p, static_cast<int>(row.steps.size())));
            }
            // Catches a column added to the statement text but not to the binds, or the reverse.
            return ok && p->count == n * RECORD_COLUMNS_COUNT;
        };
        if (!Run(INSERT_RECORD + ValueRows(RECORD_COLUMNS_COUNT, n), bind, error)) {
            return false;
        }
    }
    // The steps after their records, which their key refers to.
    std::vector<std::pair<const RecordRow*, size_t>> steps;
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < rows[i].steps.size(); ++k) {
            steps.emplace_back(&rows[i], k);
        }
    }
    for (size_t first = 0; first < steps.size(); first += STEPS_PER_INSERT) {
        size_t n = std::min(STEPS_PER_INSERT, steps.size() - first);
        auto bind = [&](void* statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                const RecordRow& row = *steps[i].first;
                const RowStep& step = row.steps[steps[i].second];
                ok = Ok(BindText(statement, p, row.id)) &&
                     Ok(BindNumber(statement, p, static_cast<int>(steps[i].second + 1))) &&
                     Ok(BindText(statement, p, step.tool)) && Ok(BindText(statement, p, step.outcome)) &&
                     Ok(BindNumber(statement, p, step.blocks)) && Ok(BindText(statement, p, step.reason)) &&
                     Ok(BindReal(statement, p, step.seconds.value_or(0), !step.seconds));
            }
            return ok && p->count == n * STEP_COLUMNS_COUNT;
        };
        if (!Run(INSERT_STEP + ValueRows(STEP_COLUMNS_COUNT, n), bind, error)) {
            return false;
        }
    }
    return true;
}

bool RecordDb::Exists(const std::string& id, bool* found, std::string* error) {
    // Uses its own handle, outside the prepared cache, and rolls back at the end to close the read
    // transaction that autocommit-off leaves open.
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_, "statement", error)) {
        return false;
    }
    std::string sql = "SELECT record_id FROM glyph_record WHERE record_id = ?";
    DbParameters p;
    bool ok = Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS), SQL_HANDLE_STMT, statement,
                    "prepare", error) &&
              Check(BindText(statement, &p, id), SQL_HANDLE_STMT, statement, "parameters", error) &&
              Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "query", error);
    if (ok) {
        SQLRETURN fetched = SQLFetch(statement);
        *found = Ok(fetched);
        // SQL_NO_DATA means no such record. *found is already false then, because SQL_NO_DATA does
        // not pass Ok.
        ok = fetched == SQL_NO_DATA || Check(fetched, SQL_HANDLE_STMT, statement, "query", error);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok && EndTransaction(false, error);
}

bool RecordDb::Store(const std::vector<RecordRow>& records, StoreCounts* counts, std::string* error) {
    // Tries the whole batch as one transaction first. Any other failure closes the connection, and
    // the caller must connect again before the next Store.
    if (dbc_ == nullptr) {
        *error = "not connected";
        return false;
    }
    if (InsertRecords(records.data(), records.size(), error) && EndTransaction(true, error)) {
        counts->stored += static_cast<long long>(records.size());
        return true;
    }
    // Saved because the rollback below clears state_ when it succeeds.
    std::string state = state_;
    std::string ignored;
    if (!EndTransaction(false, &ignored) || !RecordLevel(state)) {
        Close();
        return false;
    }
    // Some record of the batch is there already (sent before the station
    // last ended), or refused: record by record, to tell which.
    return StoreOneByOne(records, counts, error);
}

// Each record gets its own transaction. A record-level failure is counted as already there if its
// id is found, else as refused, and the loop moves on. Only a failure of the connection stops it,
// closing the connection.
bool RecordDb::StoreOneByOne(const std::vector<RecordRow>& records, StoreCounts* counts, std::string* error) {
    for (const RecordRow& row : records) {
        std::string why;
        if (InsertRecords(&row, 1, &why) && EndTransaction(true, &why)) {
            ++counts->stored;
            continue;
        }
        std::string state = state_;
        // When the rollback fails or the state is not record-level, the insert's message replaces
        // whatever the rollback wrote to *error.
        if (!EndTransaction(false, error) || !RecordLevel(state)) {
            *error = why;
            Close();
            return false;
        }
        // A key's refusal may be this record's own copy, or another rule
        // broken: the record's id tells.
        bool found = false;
        if (!Exists(row.id, &found, error)) {
            Close();
            return false;
        }
        if (found) {
            ++counts->already;
        } else {
            // Only the first refusal's message is kept; later refusals are only counted.
            if (counts->refused++ == 0) {
                counts->refusal = why;
            }
        }
    }
    return true;
}

namespace {
// One column of the current row as text; *null when it holds none.
bool GetText(SQLHSTMT statement, SQLUSMALLINT column, std::string* value, bool* null = nullptr) {
    // Reads a text column in pieces of 1023 characters and the terminator. While more remains,
    // SQLGetData returns SQL_SUCCESS_WITH_INFO with the remaining bytes, or SQL_NO_TOTAL, in
    // indicator. A 3000-character value takes 1023, 1023, then the last 954.
    WideText wide;
    SQLWCHAR piece[1024];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN result = SQLGetData(statement, column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
        // Returned once a column's data is used up; the value read so far stands.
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
        // One unit of the buffer holds the terminator the driver writes.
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

// A NULL reads as 0, with *null, when given, set to true.
bool GetNumber(SQLHSTMT statement, SQLUSMALLINT column, int* value, bool* null = nullptr) {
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

bool RecordDb::Read(const RecordFilter& filter, std::vector<RecordRow>* records, std::string* error) {
    // Runs two queries under the same filter: records ordered by start time then id, and steps
    // joined to those records. Steps attach to their record through byId. It ends with a rollback
    // to close the read transaction.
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
    // "1 = 1" lets each filter append " AND ..." without tracking which condition comes first.
    // since is inclusive, until exclusive.
    std::string where = " WHERE 1 = 1";
    where += filter.since.empty() ? "" : " AND r.began_at >= ?";
    where += filter.until.empty() ? "" : " AND r.began_at < ?";
    where += filter.station.empty() ? "" : " AND r.station = ?";
    // Both queries use the same WHERE, so one bind order (since, until, station) fits both.
    std::string queries[2] = {
        std::string("SELECT ") + RECORD_COLUMNS + " FROM glyph_record r" + where + " ORDER BY r.began_at, r.record_id",
        "SELECT s.record_id, s.step_number, s.tool, s.outcome, s.blocks, s.reason, s.seconds FROM glyph_step s JOIN "
        "glyph_record r ON r.record_id = s.record_id" +
            where + " ORDER BY s.record_id, s.step_number"};
    std::map<std::string, size_t> byId;
    bool ok = true;
    for (int q = 0; q < 2 && ok; ++q) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_, "statement", error)) {
            return false;
        }
        DbParameters p;
        ok = Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(&queries[q][0]), SQL_NTS), SQL_HANDLE_STMT,
                   statement, "prepare", error) &&
             (filter.since.empty() ||
              Check(BindTime(statement, &p, since), SQL_HANDLE_STMT, statement, "parameters", error)) &&
             (filter.until.empty() ||
              Check(BindTime(statement, &p, until), SQL_HANDLE_STMT, statement, "parameters", error)) &&
             (filter.station.empty() ||
              Check(BindText(statement, &p, filter.station), SQL_HANDLE_STMT, statement, "parameters", error)) &&
             Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "query", error);
        while (ok) {
            SQLRETURN fetched = SQLFetch(statement);
            if (fetched == SQL_NO_DATA) {
                break;
            }
            if (!(ok = Check(fetched, SQL_HANDLE_STMT, statement, "query", error))) {
                break;
            }
            bool got = true;
            if (q == 0) {
                RecordRow row;
                SQL_TIMESTAMP_STRUCT began{};
                SQLLEN indicator = 0;
                int stepCount = 0;
                bool noLatency = false;
                int latency = 0;
                std::string result;
                SQLUSMALLINT c = 0;
                // Columns are fetched in ascending order, as c counts up through RECORD_COLUMNS,
                // since many drivers let SQLGetData move forward only.
                got = GetText(statement, ++c, &row.id) &&
                      Ok(SQLGetData(statement, ++c, SQL_C_TYPE_TIMESTAMP, &began, sizeof began, &indicator)) &&
                      GetText(statement, ++c, &row.station) && GetNumber(statement, ++c, &row.round) &&
                      GetText(statement, ++c, &row.port) && GetText(statement, ++c, &row.device) &&
                      GetNumber(statement, ++c, &row.tryNumber) && GetText(statement, ++c, &row.startedBy) &&
                      GetText(statement, ++c, &row.adapterVendorId) && GetText(statement, ++c, &row.adapterProductId) &&
                      GetText(statement, ++c, &row.adapterManufacturer) &&
                      GetText(statement, ++c, &row.adapterProduct) && GetText(statement, ++c, &row.adapterSerial) &&
                      GetText(statement, ++c, &row.adapterLocation) &&
                      GetNumber(statement, ++c, &latency, &noLatency) &&
                      GetNumber(statement, ++c, &row.repeat) && GetText(statement, ++c, &result);
                SQLLEN realIndicator = 0;
                got = got &&
                      Ok(SQLGetData(statement, ++c, SQL_C_DOUBLE, &row.seconds, sizeof row.seconds, &realIndicator)) &&
                      GetText(statement, ++c, &row.part1Sha256) && GetText(statement, ++c, &row.part2Sha256) &&
                      GetText(statement, ++c, &row.unit) && GetText(statement, ++c, &row.lot) &&
                      GetText(statement, ++c, &row.operatorName) && GetText(statement, ++c, &row.software) &&
                      GetNumber(statement, ++c, &stepCount);
                if (got) {
                    // A NULL latency reads back as no value, mirroring the NULL that InsertRecords
                    // writes.
                    row.adapterLatencyMs = noLatency ? std::nullopt : std::optional<int>(latency);
                    row.passed = result == "passed";
                    // Only whole seconds come back, matching what BindTime wrote.
                    UtcTime time;
                    time.year = began.year;
                    time.month = began.month;
                    time.day = began.day;
                    time.hour = began.hour;
                    time.minute = began.minute;
                    time.second = began.second;
                    row.time = UtcTimeText(time);
                    // Keeps the record's index for the step query that follows.
                    byId[row.id] = records->size();
                    records->push_back(row);
                }
            } else {
                std::string id;
                RowStep step;
                int number = 0;
                // Fixed column numbers 1 to 7 follow the step SELECT list.
                got = GetText(statement, 1, &id) && GetNumber(statement, 2, &number) &&
                      GetText(statement, 3, &step.tool) && GetText(statement, 4, &step.outcome) &&
                      GetNumber(statement, 5, &step.blocks) && GetText(statement, 6, &step.reason);
                double seconds = 0;
                SQLLEN secondsIndicator = 0;
                got = got && Ok(SQLGetData(statement, 7, SQL_C_DOUBLE, &seconds, sizeof seconds, &secondsIndicator));
                if (got && secondsIndicator != SQL_NULL_DATA) {
                    step.seconds = seconds;
                }
                auto found = byId.find(id);
                // A step whose record was not read in the first query is dropped.
                if (got && found != byId.end()) {
                    (*records)[found->second].steps.push_back(step);
                }
            }
            if (!got) {
                // A failed column read ends the loop and reports through the statement's
                // diagnostic.
                ok = Check(SQL_ERROR, SQL_HANDLE_STMT, statement, "reading a row", error);
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    std::string ignored;
    // The rollback's error is reported only when reading succeeded; otherwise the first error is
    // kept.
    if (!EndTransaction(false, ok ? error : &ignored)) {
        ok = false;
    }
    return ok;
}

bool ReadDatabaseRecordLines(const std::string& connection, const RecordFilter& filter, std::vector<std::string>* lines,
                             std::string* error) {
    // Connects, checks the tables without making them, reads, and writes each record as one JSON
    // line. The RecordDb is destroyed on every return, which closes the connection.
    RecordDb db;
    std::vector<RecordRow> rows;
    if (!db.Connect(connection, error) || !db.EnsureTables(false, error) || !db.Read(filter, &rows, error)) {
        return false;
    }
    lines->clear();
    for (const RecordRow& row : rows) {
        lines->push_back(RecordRowJson(row));
    }
    return true;
}
