// CSV records: the columns from the tables' CSV places, the cells by the
// fields' own rules, RFC 4180 quoting within one line.
#include "record_csv.h"

#include <algorithm>
#include <map>

#include "field_access.h"
#include "terminal_text.h"

namespace {
// Step columns count from 1 while step indexes count from 0: index 1 with CSV name "x" gives
// STEP_CSV_PREFIX + "2_x".
std::string StepColumn(int step, const FieldInfo& info) {
    return STEP_CSV_PREFIX + std::to_string(step + 1) + "_" + info.csv;
}

// The record's fields in CSV order: before the steps, then after them.
std::vector<int> FieldsByPlace(bool beforeSteps) {
    // The indexes returned are positions in RecordFieldInfo(). A field with csvPlace below
    // CSV_STEPS_PLACE goes before the step columns, and any other goes after them.
    const std::vector<FieldInfo>& info = RecordFieldInfo();
    std::vector<int> order;
    for (size_t i = 0; i < info.size(); ++i) {
        if ((info[i].csvPlace < CSV_STEPS_PLACE) == beforeSteps) {
            order.push_back(static_cast<int>(i));
        }
    }
    // The sort is stable, so fields that share a place keep their table order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return info[a].csvPlace < info[b].csvPlace; });
    return order;
}

// names and columns are kept parallel: entry i of each describes the same column.
void AddColumn(CsvLayout* layout, const std::string& name, int field, int step) {
    layout->names.push_back(name);
    layout->columns.push_back({field, step});
}

// A cell as CSV writes it: on one line, quoted when it holds a comma or quote.
std::string CsvCell(const std::string& text) {
    // A line break would split the record across lines, so a cell holding CR or LF goes through
    // EscapeControls before quoting.
    std::string cell = text.find_first_of("\r\n") == std::string::npos ? text : EscapeControls(text);
    if (cell.find_first_of(",\"") == std::string::npos) {
        return cell;
    }
    // This is RFC 4180 quoting: the cell is wrapped in quotes and each quote inside is doubled, so
    // a,"b" becomes "a,""b""".
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}
}  // namespace

// Column order is the record fields placed before the steps, then stepCount groups, then the
// remaining record fields. Each group holds every step field in table order, so 2 steps of 3 step
// fields give 6 step columns.
CsvLayout CurrentCsvLayout(int stepCount) {
    CsvLayout layout;
    const std::vector<FieldInfo>& info = RecordFieldInfo();
    for (int i : FieldsByPlace(true)) {
        AddColumn(&layout, info[i].csv, i, -1);
    }
    const std::vector<FieldInfo>& stepInfo = StepFieldInfo();
    for (int s = 0; s < stepCount; ++s) {
        for (size_t f = 0; f < stepInfo.size(); ++f) {
            AddColumn(&layout, StepColumn(s, stepInfo[f]), static_cast<int>(f), s);
        }
    }
    for (int i : FieldsByPlace(false)) {
        AddColumn(&layout, info[i].csv, i, -1);
    }
    return layout;
}

// Each name becomes a record field through its CSV name, or a step field through the prefix, a
// step number, '_' and the field's CSV name. A name matching neither keeps a default-made Column.
// Nothing is written to *layout unless every check passes.
bool ReadCsvHeader(const std::string& line, CsvLayout* layout, std::string* why) {
    std::vector<std::string> names;
    if (!SplitCsvLine(line, &names, why)) {
        *why = "not a record file: " + *why;
        return false;
    }
    std::map<std::string, int> recordColumns;
    const std::vector<FieldInfo>& info = RecordFieldInfo();
    for (size_t i = 0; i < info.size(); ++i) {
        recordColumns[info[i].csv] = static_cast<int>(i);
    }
    std::map<std::string, std::pair<int, int>> stepColumns;  // the column -> step, field
    const std::vector<FieldInfo>& stepInfo = StepFieldInfo();
    CsvLayout read;
    std::map<int, std::vector<bool>> stepHas;
    std::vector<bool> recordHas(info.size(), false);
    for (const std::string& name : names) {
        CsvLayout::Column column;
        auto field = recordColumns.find(name);
        if (field != recordColumns.end()) {
            column.field = field->second;
            recordHas[field->second] = true;
        } else if (name.compare(0, sizeof STEP_CSV_PREFIX - 1, STEP_CSV_PREFIX) == 0) {
            size_t at = sizeof STEP_CSV_PREFIX - 1;
            size_t end = name.find('_', at);
            std::string number = end == std::string::npos ? "" : name.substr(at, end - at);
            // The number must be 1 to 4 digits with no leading zero. "01", or a five-digit number,
            // leaves the name unmatched, and std::stoi never sees more than 9999.
            if (!number.empty() && number.size() <= 4 && number.find_first_not_of("0123456789") == std::string::npos &&
                number[0] != '0') {
                int step = std::stoi(number) - 1;
                for (size_t f = 0; f < stepInfo.size(); ++f) {
                    // Everything after the '_' must equal a step field's CSV name exactly; if two
                    // fields matched, the later one would win.
                    if (name.compare(end + 1, std::string::npos, stepInfo[f].csv) == 0) {
                        column = {static_cast<int>(f), step};
                        std::vector<bool>& has = stepHas[step];
                        has.resize(stepInfo.size(), false);
                        has[f] = true;
                    }
                }
            }
        }
        read.names.push_back(name);
        read.columns.push_back(column);
    }
    // Only REQUIRED record fields must have a column; optional ones may be missing from the
    // header.
    for (size_t i = 0; i < info.size(); ++i) {
        if (!recordHas[i] && info[i].presence == Presence::REQUIRED) {
            *why = std::string("not a record file: no column `") + info[i].csv + "` in its first line";
            return false;
        }
    }
    int expected = 0;
    // stepHas is a std::map, so steps are visited in number order. Each step must have every
    // REQUIRED step field, and the indexes must run 0, 1, 2 with no gap. For example, columns for
    // steps 1 and 3 fail at the second, and the error names step 2's column for the first step
    // field.
    for (const auto& step : stepHas) {
        for (size_t f = 0; f < stepInfo.size(); ++f) {
            if (!step.second[f] && stepInfo[f].presence == Presence::REQUIRED) {
                *why = "not a record file: no column `" + StepColumn(step.first, stepInfo[f]) + "` in its first line";
                return false;
            }
        }
        if (step.first != expected++) {
            *why = "not a record file: no column `" + StepColumn(expected - 1, stepInfo[0]) + "` in its first line";
            return false;
        }
    }
    *layout = std::move(read);
    return true;
}

bool IsEarlierCsvLayout(const CsvLayout& older, const CsvLayout& current) {
    // The older columns in the current order, with only columns records may
    // lack left out: in the steps' groups (a step's seconds) or at the end.
    // A step left out whole has its tool, which every step has.
    if (older.names.size() >= current.names.size()) {
        return false;
    }
    // Current names are walked once while older names are matched in order. Every current column
    // the older layout lacks must be non-REQUIRED, and all older names must be used up; a layout
    // with as many or more names was refused above.
    size_t at = 0;
    for (size_t i = 0; i < current.names.size(); ++i) {
        if (at < older.names.size() && older.names[at] == current.names[i]) {
            ++at;
            continue;
        }
        const CsvLayout::Column& column = current.columns[i];
        const FieldInfo& info = column.step < 0 ? RecordFieldInfo()[column.field] : StepFieldInfo()[column.field];
        if (info.presence == Presence::REQUIRED) {
            return false;
        }
    }
    return at == older.names.size();
}

// Each name is quoted like a cell, the names are joined by commas, and the line ends with "\n".
std::string CsvHeaderLine(const CsvLayout& layout) {
    std::string line;
    for (size_t i = 0; i < layout.names.size(); ++i) {
        line += (i == 0 ? "" : ",") + CsvCell(layout.names[i]);
    }
    return line + "\n";
}

std::string CsvHeaderLine(int stepCount) {
    return CsvHeaderLine(CurrentCsvLayout(stepCount));
}

// One cell is written per layout column, in the layout's order. A column with no field, or one for
// a step the record lacks, gives an empty cell, so the line always has the header's field count.
std::string CsvRecordLine(const Record& record, const CsvLayout& layout) {
    const std::vector<FieldAccess<Record>>& access = RecordAccess();
    const std::vector<FieldAccess<RecordStep>>& stepAccess = StepAccess();
    std::string line;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const CsvLayout::Column& column = layout.columns[i];
        std::optional<std::string> cell;
        if (column.field < 0) {
        } else if (column.step < 0) {
            cell = access[column.field].cell(record);
        } else if (static_cast<size_t>(column.step) < record.steps.size()) {
            cell = stepAccess[column.field].cell(record.steps[column.step]);
        }
        // No value (a latency the driver does not keep): an empty cell.
        line += (i == 0 ? "" : ",") + CsvCell(cell.value_or(""));
    }
    return line + "\n";
}

std::string CsvRecordLine(const Record& record) {
    return CsvRecordLine(record, CurrentCsvLayout(static_cast<int>(record.steps.size())));
}

// A line with no line ends inside is split into fields. It starts with one empty field and each
// comma adds another, so "" gives one field and "a,,b" gives three. A quote opens a quoted field
// only at a field's start, and inside it "" stands for one quote. A quote anywhere else is an
// error.
bool SplitCsvLine(const std::string& line, std::vector<std::string>* fields, std::string* why) {
    fields->assign(1, std::string());
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"' && fields->back().empty() && (i == 0 || line[i - 1] == ',')) {
            std::string& field = fields->back();
            size_t j = i + 1;
            for (;;) {
                if (j >= line.size()) {
                    *why = "a quoted field is not closed";
                    return false;
                }
                if (line[j] == '"') {
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        field += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                field += line[j++];
            }
            // Only a comma or the end of the line may follow the closing quote. The comma itself
            // is taken on the next turn by the ordinary branch, which starts the next field.
            i = j + 1;
            if (i < line.size() && line[i] != ',') {
                *why = "text after the closing quote of a field";
                return false;
            }
            continue;
        }
        if (c == ',') {
            fields->emplace_back();
        } else if (c == '"') {
            *why = "a quote inside a field that does not begin with one";
            return false;
        } else {
            fields->back() += c;
        }
        ++i;
    }
    return true;
}

// The line is split, its cell count must equal the header's, and each field is pointed at its cell
// through the layout. Then every record field and every step that is not empty is read through
// that field's reader, with its CSV column as the name in messages.
bool ParseCsvRecord(const CsvLayout& layout, const std::string& line, Record* record, std::string* why) {
    std::vector<std::string> cells;
    if (!SplitCsvLine(line, &cells, why)) {
        return false;
    }
    if (cells.size() != layout.columns.size()) {
        *why = std::to_string(cells.size()) + " fields where the header has " + std::to_string(layout.columns.size());
        return false;
    }
    const std::vector<FieldAccess<Record>>& access = RecordAccess();
    const std::vector<FieldAccess<RecordStep>>& stepAccess = StepAccess();
    // Each field's cell, or none where the file has no such column.
    std::vector<const std::string*> recordCells(access.size(), nullptr);
    std::vector<std::vector<const std::string*>> stepCells;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CsvLayout::Column& column = layout.columns[i];
        if (column.field < 0) {
            continue;
        }
        if (column.step < 0) {
            recordCells[column.field] = &cells[i];
            continue;
        }
        if (stepCells.size() <= static_cast<size_t>(column.step)) {
            // Steps grow on demand, and each new step starts with a null cell for every field.
            stepCells.resize(column.step + 1, std::vector<const std::string*>(stepAccess.size(), nullptr));
        }
        stepCells[column.step][column.field] = &cells[i];
    }
    Record r;
    for (size_t f = 0; f < access.size(); ++f) {
        if (!access[f].readCell(access[f].info.csv, recordCells[f], &r, why)) {
            return false;
        }
    }
    for (size_t s = 0; s < stepCells.size(); ++s) {
        // A job with fewer steps than the file's columns leaves them empty.
        bool empty = true;
        for (const std::string* cell : stepCells[s]) {
            empty = empty && (cell == nullptr || cell->empty());
        }
        // A skipped step is not pushed, so later steps move down. If the second of three steps is
        // empty, r.steps holds two, and the third becomes index 1.
        if (empty) {
            continue;
        }
        RecordStep step;
        for (size_t f = 0; f < stepAccess.size(); ++f) {
            // The name in a step field's messages is its full column name: index 1 with CSV name
            // "x" gives STEP_CSV_PREFIX + "2_x".
            std::string name = StepColumn(static_cast<int>(s), stepAccess[f].info);
            if (!stepAccess[f].readCell(name.c_str(), stepCells[s][f], &step, why)) {
                return false;
            }
        }
        r.steps.push_back(std::move(step));
    }
    // start is set only after every field has been read, because it comes from the record's
    // `time`.
    SetStart(&r);
    *record = std::move(r);
    return true;
}
