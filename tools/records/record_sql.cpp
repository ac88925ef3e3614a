// The SQL side of the tables: columns, placeholders, schema and cells.
#include "record_sql.h"

#include <algorithm>

#include "field_access.h"

namespace {
// RESULT and OUTCOME fall to TEXT along with plain text, so the result is a text cell; any rule
// without a case here becomes TEXT.
SqlKind KindOf(const FieldInfo& info) {
    switch (info.rule) {
        case FieldRule::UTC: return SqlKind::TIMESTAMP;
        case FieldRule::ORDINAL:
        case FieldRule::COUNT: return SqlKind::INTEGER;
        case FieldRule::SECONDS: return SqlKind::REAL;
        default: return SqlKind::TEXT;
    }
}

// Only NULLABLE fields allow NULL; a DEFAULTED field's column is NOT NULL, the same as a required
// one's.
SqlColumn ColumnOf(const FieldInfo& info) {
    return {info.sqlColumn, info.sqlType, info.presence == Presence::NULLABLE ? "NULL" : "NOT NULL", KindOf(info)};
}

// Column 0 of both tables. StepSqlColumns copies it and adds a REFERENCES clause, and SchemaText
// adds a PRIMARY KEY.
const SqlColumn RECORD_ID = {RECORD_ID_COLUMN, "VARCHAR(64)", "NOT NULL", SqlKind::TEXT};

// An index over the named fields' columns, named after them, with the time a
// try began last where `byTime`: the report asks in time order.
struct SqlIndex {
    const char* table;
    std::vector<const char*> columns;
    bool byTime;
};

// The SQL column of a member of Record or RecordStep, checked when compiled.
#define GLYPH_RECORD_COLUMN(member) (static_cast<void>(&Record::member), RecordField(#member).sqlColumn)
// The comma operator drops the member pointer, which only has to compile, and yields the row's SQL
// column name.
#define GLYPH_STEP_COLUMN(member) (static_cast<void>(&RecordStep::member), StepField(#member).sqlColumn)

// The name joins the table and the listed columns only, with the time column appended to the list
// alone: station and port with byTime give "CREATE INDEX glyph_record_station_port ON glyph_record
// (station, port, began_at);".
std::string IndexText(const SqlIndex& index) {
    std::string name = index.table;
    std::string columns;
    for (const char* column : index.columns) {
        name += std::string("_") + column;
        columns += (columns.empty() ? "" : ", ") + std::string(column);
    }
    if (index.byTime) {
        columns += std::string(", ") + RecordFieldWithRole(FieldRole::BEGAN).sqlColumn;
    }
    return "CREATE INDEX " + name + " ON " + index.table + " (" + columns + ");\n";
}

// The report's questions: by time, by station and slot, by result, by
// adapter serial number and by the board's own (boards loaded twice), by
// failing step.
std::string IndexesText() {
    // The time index itself has byTime false, which would otherwise list began_at twice.
    const SqlIndex indexes[] = {
        {RECORD_TABLE, {RecordFieldWithRole(FieldRole::BEGAN).sqlColumn}, false},
        {RECORD_TABLE,
         {RecordFieldWithRole(FieldRole::STATION).sqlColumn, RecordFieldWithRole(FieldRole::PORT).sqlColumn},
         true},
        {RECORD_TABLE, {GLYPH_RECORD_COLUMN(passed)}, true},
        {RECORD_TABLE, {GLYPH_RECORD_COLUMN(adapterSerial)}, false},
        {RECORD_TABLE, {GLYPH_RECORD_COLUMN(unit)}, false},
        {STEP_TABLE, {GLYPH_STEP_COLUMN(outcome)}, false},
    };
    std::string text;
    for (const SqlIndex& index : indexes) {
        text += IndexText(index);
    }
    return text;
}

// The schema's text: names, types and constraints each in a column of its
// own, the notes lined up after them.
std::string CreateTable(const std::string& table, const std::vector<SqlColumn>& columns,
                        const std::vector<std::string>& notes, const std::string& tail) {
    // `notes` needs one entry per column. Names and types are padded to the widest plus one space:
    // names of 9 and 6 characters get 1 and 4 spaces, so the types start in one column.
    // Constraints are widened only over columns with a note.
    size_t nameWidth = 0;
    size_t typeWidth = 0;
    size_t constraintWidth = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        nameWidth = std::max(nameWidth, columns[i].name.size());
        typeWidth = std::max(typeWidth, columns[i].type.size());
        if (!notes[i].empty()) {
            constraintWidth = std::max(constraintWidth, columns[i].constraint.size());
        }
    }
    std::string text = "CREATE TABLE " + table + " (\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        const SqlColumn& c = columns[i];
        // The last column drops its comma only when no tail follows; the step table's PRIMARY KEY
        // tail needs the comma before it.
        bool last = i + 1 == columns.size() && tail.empty();
        std::string line = "    " + c.name + std::string(nameWidth - c.name.size() + 1, ' ') + c.type +
                           std::string(typeWidth - c.type.size() + 1, ' ') + c.constraint + (last ? "" : ",");
        if (!notes[i].empty()) {
            line += std::string(constraintWidth - c.constraint.size() + 1, ' ') + "-- " + notes[i];
        }
        text += line + "\n";
    }
    return text + tail + ");\n";
}

// A null cell and a position past the end both give nullptr; the return tells them apart.
bool Cell(const SqlCells& cells, size_t at, const std::string** cell) {
    *cell = at < cells.size() && cells[at] ? &*cells[at] : nullptr;
    return at < cells.size();
}
}  // namespace

const std::vector<SqlColumn>& RecordSqlColumns() {
    // Cells follow this order: record_id, then each field in row order, then step_count.
    // RecordSqlCells and RecordFromSqlCells index by it, so all three change together. Built once,
    // on the first call.
    static const std::vector<SqlColumn> columns = [] {
        std::vector<SqlColumn> c = {RECORD_ID};
        for (const FieldInfo& info : RecordFieldInfo()) {
            c.push_back(ColumnOf(info));
        }
        c.push_back({STEP_COUNT_COLUMN, "INTEGER", "NOT NULL", SqlKind::INTEGER});
        return c;
    }();
    return columns;
}

const std::vector<SqlColumn>& StepSqlColumns() {
    static const std::vector<SqlColumn> columns = [] {
        SqlColumn record = RECORD_ID;
        record.constraint += std::string(" REFERENCES ") + RECORD_TABLE + " (" + RECORD_ID_COLUMN + ")";
        std::vector<SqlColumn> c = {record, {STEP_NUMBER_COLUMN, "INTEGER", "NOT NULL", SqlKind::INTEGER}};
        for (const FieldInfo& info : StepFieldInfo()) {
            c.push_back(ColumnOf(info));
        }
        return c;
    }();
    return columns;
}

// A prefix such as "r." gives "r.record_id, r.began_at, ..."; an empty list gives empty text.
std::string SqlColumnList(const std::vector<SqlColumn>& columns, const std::string& prefix) {
    std::string list;
    for (size_t i = 0; i < columns.size(); ++i) {
        list += (i == 0 ? "" : ", ") + prefix + columns[i].name;
    }
    return list;
}

// Three columns give "(?, ?, ?)", and none give "()".
std::string SqlPlaceholders(const std::vector<SqlColumn>& columns) {
    std::string text = "(";
    for (size_t i = 0; i < columns.size(); ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text + ")";
}

std::string SchemaText() {
    // A copy, so PRIMARY KEY reaches the schema text but not the list RecordSqlColumns returns.
    std::vector<SqlColumn> records = RecordSqlColumns();
    records[0].constraint += " PRIMARY KEY";
    std::vector<std::string> recordNotes(records.size());
    recordNotes[0] = "SHA-256 of the record's line, hex";
    // Column i is field i - 1, since record_id takes 0, and the loop stops before step_count. Each
    // UTC field (time, as began_at) gets a note naming its JSON key.
    for (size_t i = 1; i + 1 < records.size(); ++i) {
        const FieldInfo& info = RecordFieldInfo()[i - 1];
        if (info.rule == FieldRule::UTC) {
            recordNotes[i] = std::string("\"") + info.json + "\": when the try began, UTC";
        }
    }
    std::vector<std::string> stepNotes(StepSqlColumns().size());
    stepNotes[1] = "from 1, in job order";
    return std::string(
               "-- The tables glyphstation sends its records to (with --db), for a database\n"
               "-- administrator who creates them by hand; the station runs these same\n"
               "-- statements itself when the tables are missing and it is allowed to create\n"
               "-- them. One row per record in ") +
           RECORD_TABLE + ", one per step in " + STEP_TABLE +
           ".\n"
           "-- Times are UTC. Written for PostgreSQL; the README says what another\n"
           "-- database needs. Made from the records' field table (tools/records):\n"
           "-- edit that, not this file.\n"
           "\n" +
           CreateTable(RECORD_TABLE, records, recordNotes, "") + "\n" +
           CreateTable(STEP_TABLE, StepSqlColumns(), stepNotes,
                       std::string("    PRIMARY KEY (") + RECORD_ID_COLUMN + ", " + STEP_NUMBER_COLUMN + ")\n") +
           "\n"
           "-- The report's questions: by time, by station and slot, by result, by\n"
           "-- adapter serial number and by the board's own (boards loaded twice), by\n"
           "-- failing step. A step's\n"
           "-- reason is unbounded text, so no index holds it: an index row has a\n"
           "-- size limit that a long reason would break, refusing the record.\n" +
           IndexesText();
}

SqlCells RecordSqlCells(const Record& record) {
    // record.id takes cell 0 as it is. The step count goes last as decimal text, while the steps
    // themselves go to their own rows.
    SqlCells cells = {record.id};
    for (const FieldAccess<Record>& field : RecordAccess()) {
        cells.push_back(field.cell(record));
    }
    cells.push_back(std::to_string(record.steps.size()));
    return cells;
}

SqlCells StepSqlCells(const Record& record, size_t index) {
    // index counts from 0 and is stored from 1; .at throws std::out_of_range for an index past the
    // record's steps.
    SqlCells cells = {record.id, std::to_string(index + 1)};
    for (const FieldAccess<RecordStep>& field : StepAccess()) {
        cells.push_back(field.cell(record.steps.at(index)));
    }
    return cells;
}

bool RecordFromSqlCells(const SqlCells& cells, Record* record, std::string* why) {
    const std::vector<FieldAccess<Record>>& access = RecordAccess();
    // Needs exactly one cell per field plus record_id and step_count, with record_id not null.
    // step_count is never read, so the record comes back without steps.
    if (cells.size() != access.size() + 2 || !cells[0]) {
        *why = "a row of " + std::string(RECORD_TABLE) + " with " + std::to_string(cells.size()) + " columns";
        return false;
    }
    Record r;
    r.id = *cells[0];
    for (size_t f = 0; f < access.size(); ++f) {
        const std::string* cell = nullptr;
        Cell(cells, f + 1, &cell);
        if (!access[f].readCell(access[f].info.sqlColumn, cell, &r, why)) {
            return false;
        }
    }
    SetStart(&r);
    *record = std::move(r);
    return true;
}

bool StepFromSqlCells(const SqlCells& cells, std::string* recordId, int* number, RecordStep* step, std::string* why) {
    const std::vector<FieldAccess<RecordStep>>& access = StepAccess();
    if (cells.size() != access.size() + 2 || !cells[0] || !cells[1]) {
        *why = "a row of " + std::string(STEP_TABLE) + " with " + std::to_string(cells.size()) + " columns";
        return false;
    }
    RecordStep s;
    int n = 0;
    // step_number is read as ORDINAL and REQUIRED, so 0, a negative number or a non-number is
    // refused.
    if (!ReadIntCell(STEP_NUMBER_COLUMN, FieldRule::ORDINAL, Presence::REQUIRED, &*cells[1], &n, why)) {
        return false;
    }
    // Cells from 2 on are the step's fields. The outputs are set only after every cell has read,
    // so a failed row leaves them as they were.
    for (size_t f = 0; f < access.size(); ++f) {
        const std::string* cell = nullptr;
        Cell(cells, f + 2, &cell);
        if (!access[f].readCell(access[f].info.sqlColumn, cell, &s, why)) {
            return false;
        }
    }
    *recordId = *cells[0];
    *number = n;
    *step = std::move(s);
    return true;
}
