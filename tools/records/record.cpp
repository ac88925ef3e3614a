// The tables of record_fields.h as rows with their readers and writers.
#include "record.h"

#include <cstdlib>

#include "field_access.h"
#include "record_time.h"

namespace {
using OrderedJson = nlohmann::ordered_json;

// Each kind of member read and written by its rule.
bool ReadCellAs(const char* name, FieldRule rule, Presence presence, const char* sqlType, const std::string* cell,
                std::string* value, std::string* why) {
    // The overload is chosen by the member's type through &o->member in GLYPH_FIELD_ACCESS, so a
    // member of any other type fails to compile. Only the text overloads pass sqlType on, and the
    // double and bool ones also drop the rule.
    return ReadTextCell(name, rule, presence, sqlType, cell, value, why);
}
bool ReadCellAs(const char* name, FieldRule rule, Presence presence, const char*, const std::string* cell, int* value,
                std::string* why) {
    return ReadIntCell(name, rule, presence, cell, value, why);
}
bool ReadCellAs(const char* name, FieldRule rule, Presence presence, const char*, const std::string* cell,
                std::optional<int>* value, std::string* why) {
    return ReadIntCell(name, rule, presence, cell, value, why);
}
bool ReadCellAs(const char* name, FieldRule, Presence presence, const char*, const std::string* cell, double* value,
                std::string* why) {
    return ReadDoubleCell(name, presence, cell, value, why);
}
bool ReadCellAs(const char* name, FieldRule, Presence presence, const char*, const std::string* cell,
                std::optional<double>* value, std::string* why) {
    return ReadDoubleCell(name, presence, cell, value, why);
}
bool ReadCellAs(const char* name, FieldRule, Presence presence, const char*, const std::string* cell, bool* value,
                std::string* why) {
    return ReadBoolCell(name, presence, cell, value, why);
}

// These mirror the cell readers overload for overload, so one member type picks both of its
// readers.
bool ReadJsonAs(const char* name, FieldRule rule, Presence presence, const char* sqlType, const nlohmann::json* json,
                std::string* value, std::string* why) {
    return ReadTextJson(name, rule, presence, sqlType, json, value, why);
}
bool ReadJsonAs(const char* name, FieldRule rule, Presence presence, const char*, const nlohmann::json* json,
                int* value, std::string* why) {
    return ReadIntJson(name, rule, presence, json, value, why);
}
bool ReadJsonAs(const char* name, FieldRule rule, Presence presence, const char*, const nlohmann::json* json,
                std::optional<int>* value, std::string* why) {
    return ReadIntJson(name, rule, presence, json, value, why);
}
bool ReadJsonAs(const char* name, FieldRule, Presence presence, const char*, const nlohmann::json* json, double* value,
                std::string* why) {
    return ReadDoubleJson(name, presence, json, value, why);
}
bool ReadJsonAs(const char* name, FieldRule, Presence presence, const char*, const nlohmann::json* json,
                std::optional<double>* value, std::string* why) {
    return ReadDoubleJson(name, presence, json, value, why);
}
bool ReadJsonAs(const char* name, FieldRule, Presence presence, const char*, const nlohmann::json* json, bool* value,
                std::string* why) {
    return ReadBoolJson(name, presence, json, value, why);
}

OrderedJson JsonOf(const std::string& value) {
    return value;
}
OrderedJson JsonOf(int value) {
    return value;
}
OrderedJson JsonOf(const std::optional<int>& value) {
    // An unset optional is written as JSON null, so the key is still there.
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}
OrderedJson JsonOf(double value) {
    // A double is written as KeptSeconds makes it, both when bare and inside an optional.
    return KeptSeconds(value);
}
OrderedJson JsonOf(const std::optional<double>& value) {
    return value ? OrderedJson(KeptSeconds(*value)) : OrderedJson(nullptr);
}
OrderedJson JsonOf(bool value) {
    // A bool is written as result text, not as JSON true or false.
    return ResultText(value);
}

// Each table row becomes one FieldAccess: the FieldInfo built from the row's columns, plus four
// lambdas that all touch the same `member` of Owner. The cell writer, the JSON writer and both
// readers therefore come from a single row and cannot drift apart. The trailing comma lets the
// rows expand straight into a braced list.
#define GLYPH_FIELD_ACCESS(Owner, member, type, rule, presence, jsonName, csvName, place, sqlColumn, sqlType)  \
    FieldAccess<Owner>{                                                                                        \
        FieldInfo{#member, FieldRule::rule, Presence::presence, jsonName, csvName, place, sqlColumn, sqlType}, \
        [](const Owner& o) { return CellText(o.member); },                                                     \
        [](const char* name, const std::string* cell, Owner* o, std::string* why) {                            \
            return ReadCellAs(name, FieldRule::rule, Presence::presence, sqlType, cell, &o->member, why);      \
        },                                                                                                     \
        [](const Owner& o) { return JsonOf(o.member); },                                                       \
        [](const char* name, const nlohmann::json* j, Owner* o, std::string* why) {                            \
            return ReadJsonAs(name, FieldRule::rule, Presence::presence, sqlType, j, &o->member, why);         \
        }},
// These fix Owner, so the rows of record_fields.h carry only their own columns.
#define GLYPH_RECORD_ACCESS(...) GLYPH_FIELD_ACCESS(Record, __VA_ARGS__)
#define GLYPH_STEP_ACCESS(...) GLYPH_FIELD_ACCESS(RecordStep, __VA_ARGS__)

// This copies each row's info in table order, so an index into an info list and the same index
// into its access list name the same field.
template <typename Owner>
std::vector<FieldInfo> InfoOf(const std::vector<FieldAccess<Owner>>& access) {
    std::vector<FieldInfo> info;
    for (const FieldAccess<Owner>& field : access) {
        info.push_back(field.info);
    }
    return info;
}
}  // namespace

const std::vector<FieldAccess<Record>>& RecordAccess() {
    // The vector is built once, on the first call; each entry's index is the field number that CSV
    // layouts store in their columns.
    static const std::vector<FieldAccess<Record>> access = {GLYPH_RECORD_FIELDS(GLYPH_RECORD_ACCESS)};
    return access;
}

const std::vector<FieldAccess<RecordStep>>& StepAccess() {
    static const std::vector<FieldAccess<RecordStep>> access = {GLYPH_STEP_FIELDS(GLYPH_STEP_ACCESS)};
    return access;
}

// Each role's member is checked to be one of the record's.
#define GLYPH_ROLE_OF(member, role)                        \
    static_assert(sizeof(&Record::member) > 0, #member);    \
    if (name == #member) {                                  \
        return FieldRole::role;                             \
    }
// Each GLYPH_RECORD_ROLES row is tried in turn, and the first whose member equals `name` gives the
// role; a member in no row gets NONE. The static_assert stops compilation when a row names
// something that is not a member of Record.
static FieldRole RoleOf(const std::string& name) {
    GLYPH_RECORD_ROLES(GLYPH_ROLE_OF)
    return FieldRole::NONE;
}
#undef GLYPH_ROLE_OF

// Roles are added to a copy of the access table's info, once, inside the static's initialiser.
const std::vector<FieldInfo>& RecordFieldInfo() {
    static const std::vector<FieldInfo> info = [] {
        std::vector<FieldInfo> fields = InfoOf(RecordAccess());
        for (FieldInfo& field : fields) {
            field.role = RoleOf(field.member);
        }
        return fields;
    }();
    return info;
}

// This returns the first field in table order that carries the role; the check against NONE keeps
// the many NONE fields from ever matching.
const FieldInfo& RecordFieldWithRole(FieldRole role) {
    for (const FieldInfo& info : RecordFieldInfo()) {
        if (info.role == role && role != FieldRole::NONE) {
            return info;
        }
    }
    // Every role but NONE names a field above: a call with NONE is a fault
    // of the caller, met on its first run.
    std::abort();
}

namespace {
// This is a linear search by the member's spelling in the struct, not by its JSON or CSV name.
const FieldInfo& FieldOf(const std::vector<FieldInfo>& fields, const std::string& member) {
    for (const FieldInfo& info : fields) {
        if (member == info.member) {
            return info;
        }
    }
    // A name that is no member is a fault of the caller, met on its first run.
    std::abort();
}
}  // namespace

const FieldInfo& RecordField(const std::string& member) {
    return FieldOf(RecordFieldInfo(), member);
}

const FieldInfo& StepField(const std::string& member) {
    return FieldOf(StepFieldInfo(), member);
}

// Unlike the record's fields, step fields are never given roles, so every one keeps NONE.
const std::vector<FieldInfo>& StepFieldInfo() {
    static const std::vector<FieldInfo> info = InfoOf(StepAccess());
    return info;
}

const char* ResultText(bool passed) {
    // A try's result reads as the outcome of a step that passed or failed.
    return OutcomeText(passed ? StepOutcome::PASSED : StepOutcome::FAILED);
}

// ParseUtcTime's result is dropped here, so a `time` it cannot parse does not fail the read.
void SetStart(Record* record) {
    ParseUtcTime(record->time, false, &record->start);
}
