// The record of one board try and of each of its steps, as the station makes
// it, the log keeps it, the database holds it and the report reads it. The
// members come from the rows of record_fields.h; the rest is where a record
// was read, not part of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record_fields.h"
#include "step_outcome.h"

// A member's value before anything is set: 1 for the numbers counted from 1.
template <typename T>
constexpr T InitialFieldValue(FieldRule rule) {
    if constexpr (std::is_same<T, int>::value) {
        return rule == FieldRule::ORDINAL ? 1 : 0;
    } else {
        (void)rule;
        return T();
    }
}

#define GLYPH_FIELD_MEMBER(member, type, rule, ...) type member = InitialFieldValue<type>(FieldRule::rule);

struct RecordStep {
    GLYPH_STEP_FIELDS(GLYPH_FIELD_MEMBER)
    // Not written: the reason as the tool wrote it (Shift_JIS), for a console
    // without UTF-8.
    std::string reasonSjis;
};

struct Record {
    GLYPH_RECORD_FIELDS(GLYPH_FIELD_MEMBER)
    std::vector<RecordStep> steps;

    // Not written: where the record was read. The SHA-256 of its line (hex;
    // the station sets it), "FILE:LINE" for messages, and `time` in seconds
    // since 1970-01-01 UTC (the reader sets it).
    std::string id;
    std::string source;
    int64_t start = 0;
};

#undef GLYPH_FIELD_MEMBER

// One row of the tables, for what is made from their names alone (the SQL
// text, a CSV header).
struct FieldInfo {
    const char* member;
    FieldRule rule;
    Presence presence;
    const char* json;  // "group.name": "name" inside the object "group"
    const char* csv;
    int csvPlace;
    const char* sqlColumn;
    const char* sqlType;
    FieldRole role = FieldRole::NONE;
};
const std::vector<FieldInfo>& RecordFieldInfo();
// The record's field with `role` (not NONE).
const FieldInfo& RecordFieldWithRole(FieldRole role);
const std::vector<FieldInfo>& StepFieldInfo();
// The field of a member ("adapterSerial"), for code that names one field's
// column or key: read from the table, never spelled again.
const FieldInfo& RecordField(const std::string& member);
const FieldInfo& StepField(const std::string& member);

// A try's result as written: the text of a step outcome PASSED or FAILED.
const char* ResultText(bool passed);
