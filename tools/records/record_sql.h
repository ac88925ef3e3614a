// What a database needs of the record, made from the tables: the columns of
// the record's table and the step's, their placeholders, the schema's text, and
// each row as cells of text (none for NULL) and back, read by the same rules
// as the files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record.h"

// A column and how a database keeps it.
enum class SqlKind { TEXT, INTEGER, REAL, TIMESTAMP };
struct SqlColumn {
    std::string name;
    std::string type;        // "VARCHAR(255)"
    std::string constraint;  // "NOT NULL", "NULL", "NOT NULL PRIMARY KEY"
    SqlKind kind;
};

// RECORD_TABLE: the record's id, the record's fields, its step count.
const std::vector<SqlColumn>& RecordSqlColumns();
// STEP_TABLE: the record's id, the step's number, the step's fields.
const std::vector<SqlColumn>& StepSqlColumns();
// The columns' names, comma-separated, each after `prefix` ("r.").
std::string SqlColumnList(const std::vector<SqlColumn>& columns, const std::string& prefix = "");
// "(?, ?, ...)" for one row.
std::string SqlPlaceholders(const std::vector<SqlColumn>& columns);
// The statements that make both tables and their indexes, as the schema file
// holds them.
std::string SchemaText();

using SqlCells = std::vector<std::optional<std::string>>;
// A record's row, cells in RecordSqlColumns() order: a time as the record
// writes it ("2026-12-13T03:04:13Z"), a number as digits, a result as
// "passed"/"failed".
SqlCells RecordSqlCells(const Record& record);
// Step `index` of the record (from 0), in StepSqlColumns() order.
SqlCells StepSqlCells(const Record& record, size_t index);
// A row read back (record.id from its id column); false and *why when a cell
// breaks its field's rule. Steps are added by StepFromSqlCells.
bool RecordFromSqlCells(const SqlCells& cells, Record* record, std::string* why);
// A step's row; *recordId and *number say where it belongs.
bool StepFromSqlCells(const SqlCells& cells, std::string* recordId, int* number, RecordStep* step, std::string* why);
