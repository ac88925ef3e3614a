// Inside the records library: each table row with the functions that read
// and write its member, made once from the rows of record_fields.h.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "record.h"
#include "record_values.h"

template <typename Owner>
struct FieldAccess {
    FieldInfo info;
    std::optional<std::string> (*cell)(const Owner&);
    // `name` is what a message calls the field: its JSON name or CSV column.
    bool (*readCell)(const char* name, const std::string* cell, Owner*, std::string* why);
    nlohmann::ordered_json (*json)(const Owner&);
    bool (*readJson)(const char* name, const nlohmann::json* json, Owner*, std::string* why);
};

const std::vector<FieldAccess<Record>>& RecordAccess();
const std::vector<FieldAccess<RecordStep>>& StepAccess();

// The record's own time in seconds, once its `time` has been read.
void SetStart(Record* record);
