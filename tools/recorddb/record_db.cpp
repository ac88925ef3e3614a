// The ODBC calls behind RecordDb. Every call's result is checked: a driver
// that failed a statement may still report success for the commit after it,
// with nothing written. Text goes to and from the driver as UTF-16 (the
// wide-character calls), so that it does not pass through the code page of
// the system (Shift_JIS on a Japanese Windows).
#include "record_db.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <deque>
#include <functional>
#include <map>

#include "db_schema.h"
#include "odbc_session.h"
#include "sql_statements.h"
#include "wide_text.h"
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
    std::u16string wide = WideFromUtf8(text);
    return WideText(wide.begin(), wide.end());
}

std::string Utf8(const WideText& wide) {
    return Utf8FromWide(std::u16string(wide.begin(), wide.end()));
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

// The column of the record's field with `role`, as the field table names it.
std::string ColumnOf(FieldRole role) {
    return RecordFieldWithRole(role).sqlColumn;
}

SQLCHAR* SqlText(std::string* text) {
    return reinterpret_cast<SQLCHAR*>(&(*text)[0]);
}
}  // namespace

RecordDb::RecordDb() = default;

RecordDb::~RecordDb() {
    Close();
}

bool RecordDb::Connected() const {
    return session_ != nullptr && session_->IsOpen();
}

bool RecordDb::Check(const DbStatus& status, std::string* error) {
    if (status.ok) {
        state_.clear();
        return true;
    }
    state_ = status.State();
    *error = WithoutSecrets(status.Text(), connection_);
    return false;
}

bool RecordDb::Connect(const std::string& connection, std::string* error) {
    Close();
    connection_ = connection;
    session_ = std::make_unique<OdbcConnection>();
    std::string text = connection.find('=') == std::string::npos ? "DSN=" + connection : connection;
    if (!Check(session_->Open(text, DB_LOGIN_TIMEOUT_SECONDS, DB_STATEMENT_TIMEOUT_SECONDS), error)) {
        Close();
        return false;
    }
    return true;
}

void RecordDb::Close() {
    // The statements go before the connection they belong to.
    prepared_.clear();
    session_.reset();
}

bool RecordDb::EndTransaction(bool commit, std::string* error) {
    if (session_ == nullptr) {
        return Check(DbStatus::Failed(commit ? "commit" : "rollback", "08003", "not connected"), error);
    }
    return Check(session_->EndTransaction(commit), error);
}

bool RecordDb::NewStatement(OdbcHandle* statement, std::string* error) {
    return Check(session_ == nullptr ? DbStatus::Failed("statement", "08003", "not connected")
                                     : session_->NewStatement(statement),
                 error);
}

bool RecordDb::Execute(const std::string& sql, std::string* error) {
    OdbcHandle statement;
    if (!NewStatement(&statement, error)) {
        return false;
    }
    std::string text = sql;
    return Check(statement.Status(SQLExecDirect(statement.get(), SqlText(&text), SQL_NTS), "statement"), error);
}

bool RecordDb::EnsureTables(bool create, std::string* error) {
    auto present = [&](std::string* why) {
        const std::string id = std::string("SELECT ") + RECORD_ID_COLUMN + " FROM ";
        bool there = Execute(id + RECORD_TABLE + " WHERE 1 = 0", why) && Execute(id + STEP_TABLE + " WHERE 1 = 0", why);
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
    for (const std::string& statement : SplitSqlStatements(DB_SCHEMA_SQL)) {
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
bool RecordDb::Run(const std::string& sql, const std::function<bool(OdbcHandle&, DbParameters*)>& bind,
                   std::string* error) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        OdbcHandle statement;
        if (!NewStatement(&statement, error)) {
            return false;
        }
        // Prepared, so that the values travel apart from the statement's text.
        std::string text = sql;
        if (!Check(statement.Status(SQLPrepare(statement.get(), SqlText(&text), SQL_NTS), "prepare"), error)) {
            return false;
        }
        found = prepared_.emplace(sql, std::move(statement)).first;
    }
    OdbcHandle& statement = found->second;
    DbParameters parameters;
    return (bind(statement, &parameters) || Check(statement.Status(SQL_ERROR, "parameters"), error)) &&
           Check(statement.Status(SQLExecute(statement.get()), "insert"), error);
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
        auto bind = [&](OdbcHandle& statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                for (size_t k = 0; k < recordColumns.size() && ok; ++k) {
                    ok = BindCell(statement.get(), p, recordColumns[k], cells[i][k]);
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
        auto bind = [&](OdbcHandle& statement, DbParameters* p) {
            bool ok = true;
            for (size_t i = first; i < first + n && ok; ++i) {
                for (size_t k = 0; k < stepColumns.size() && ok; ++k) {
                    ok = BindCell(statement.get(), p, stepColumns[k], steps[i][k]);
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
    OdbcHandle statement;
    if (!NewStatement(&statement, error)) {
        return false;
    }
    std::string sql =
        std::string("SELECT ") + RECORD_ID_COLUMN + " FROM " + RECORD_TABLE + " WHERE " + RECORD_ID_COLUMN + " = ?";
    DbParameters p;
    bool ok = Check(statement.Status(SQLPrepare(statement.get(), SqlText(&sql), SQL_NTS), "prepare"), error) &&
              Check(statement.Status(BindText(statement.get(), &p, id), "parameters"), error) &&
              Check(statement.Status(SQLExecute(statement.get()), "query"), error);
    if (ok) {
        SQLRETURN fetched = SQLFetch(statement.get());
        *found = Ok(fetched);
        ok = fetched == SQL_NO_DATA || Check(statement.Status(fetched, "query"), error);
    }
    statement.Free();
    return ok && EndTransaction(false, error);
}

bool RecordDb::Store(const std::vector<Record>& records, std::vector<RecordVerdict>* verdicts,
                     std::string* error) {
    verdicts->clear();
    if (!Connected()) {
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
// The row's columns from `firstColumn` (counted from 1) on.
bool ReadCells(SQLHSTMT statement, const std::vector<SqlColumn>& columns, size_t firstColumn, SqlCells* cells) {
    cells->clear();
    for (size_t k = 0; k < columns.size(); ++k) {
        SQLUSMALLINT column = static_cast<SQLUSMALLINT>(firstColumn + k);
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

bool RecordDb::Read(const RecordFilter& filter, const RecordSink& sink, std::string* error) {
    if (!Connected()) {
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
    const std::string began = ColumnOf(FieldRole::BEGAN);
    std::string period;
    const std::string row = filter.wholeBoards ? "w." : "r.";
    period += filter.since.empty() ? "" : " AND " + row + began + " >= ?";
    period += filter.until.empty() ? "" : " AND " + row + began + " < ?";
    std::string where = " WHERE 1 = 1";
    if (!period.empty() && filter.wholeBoards) {
        // A board is the tries on one station, port and round.
        where += std::string(" AND EXISTS (SELECT 1 FROM ") + RECORD_TABLE + " w WHERE 1 = 1";
        for (FieldRole role : {FieldRole::STATION, FieldRole::PORT, FieldRole::ROUND}) {
            where += " AND w." + ColumnOf(role) + " = r." + ColumnOf(role);
        }
        where += period + ")";
    } else {
        where += period;
    }
    if (!filter.stations.empty()) {
        where += " AND r." + ColumnOf(FieldRole::STATION) + " IN (?";
        for (size_t i = 1; i < filter.stations.size(); ++i) {
            where += ", ?";
        }
        where += ")";
    }
    // One pass over one result: each record's row once per step (once when
    // it has none), in record order, so that a record is whole when the next
    // one's rows begin and can go to the sink at once.
    const std::vector<SqlColumn>& recordColumns = RecordSqlColumns();
    const std::vector<SqlColumn>& stepColumns = StepSqlColumns();
    std::string query = "SELECT " + SqlColumnList(recordColumns, "r.") + ", " + SqlColumnList(stepColumns, "s.") +
                        " FROM " + RECORD_TABLE + " r LEFT JOIN " + STEP_TABLE + " s ON s." + RECORD_ID_COLUMN +
                        " = r." + RECORD_ID_COLUMN + where + " ORDER BY r." + began + ", r." + RECORD_ID_COLUMN +
                        ", s." + STEP_NUMBER_COLUMN;
    OdbcHandle statement;
    if (!NewStatement(&statement, error)) {
        return false;
    }
    DbParameters p;
    bool ok = Check(statement.Status(SQLPrepare(statement.get(), SqlText(&query), SQL_NTS), "prepare"), error);
    if (ok && !filter.since.empty()) {
        ok = Check(statement.Status(BindTime(statement.get(), &p, since), "parameters"), error);
    }
    if (ok && !filter.until.empty()) {
        ok = Check(statement.Status(BindTime(statement.get(), &p, until), "parameters"), error);
    }
    for (size_t i = 0; i < filter.stations.size() && ok; ++i) {
        ok = Check(statement.Status(BindText(statement.get(), &p, filter.stations[i]), "parameters"), error);
    }
    ok = ok && Check(statement.Status(SQLExecute(statement.get()), "query"), error);
    Record record;
    bool holding = false;  // `record` was read and not yet handed on
    while (ok) {
        SQLRETURN fetched = SQLFetch(statement.get());
        if (fetched == SQL_NO_DATA) {
            break;
        }
        if (!(ok = Check(statement.Status(fetched, "query"), error))) {
            break;
        }
        SqlCells recordCells;
        SqlCells stepCells;
        if (!ReadCells(statement.get(), recordColumns, 1, &recordCells) ||
            !ReadCells(statement.get(), stepColumns, 1 + recordColumns.size(), &stepCells)) {
            ok = Check(statement.Status(SQL_ERROR, "reading a row"), error);
            break;
        }
        std::string why;
        if (!holding || !recordCells[0] || *recordCells[0] != record.id) {
            if (holding && !(ok = sink(std::move(record), error))) {
                break;
            }
            record = Record();
            if (!(ok = RecordFromSqlCells(recordCells, &record, &why))) {
                *error = std::string("a row of ") + RECORD_TABLE + ": " + why;
                break;
            }
            holding = true;
        }
        if (!stepCells[0]) {
            continue;  // a record without steps
        }
        std::string id;
        int number = 0;
        RecordStep step;
        if (!(ok = StepFromSqlCells(stepCells, &id, &number, &step, &why))) {
            *error = std::string("a row of ") + STEP_TABLE + ": " + why;
            break;
        }
        record.steps.push_back(std::move(step));
    }
    if (ok && holding) {
        ok = sink(std::move(record), error);
    }
    statement.Free();
    std::string ignored;
    if (!EndTransaction(false, ok ? error : &ignored)) {
        ok = false;
    }
    return ok;
}

bool RecordDb::Read(const RecordFilter& filter, std::vector<Record>* records, std::string* error) {
    records->clear();
    return Read(
        filter,
        [records](Record&& record, std::string*) {
            records->push_back(std::move(record));
            return true;
        },
        error);
}

bool ReadDatabaseRecords(const std::string& connection, const RecordFilter& filter, const RecordSink& sink,
                         std::string* error) {
    RecordDb db;
    return db.Connect(connection, error) && db.EnsureTables(false, error) && db.Read(filter, sink, error);
}

bool ReadDatabaseRecordLines(const std::string& connection, const RecordFilter& filter, std::vector<std::string>* lines,
                             std::string* error) {
    lines->clear();
    return ReadDatabaseRecords(
        connection, filter,
        [lines](Record&& record, std::string*) {
            lines->push_back(JsonRecordLine(record));
            return true;
        },
        error);
}
