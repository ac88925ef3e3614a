// The one rule for each kind of value a record holds, from text (a CSV cell,
// a database's column) or from JSON, and back: the checks every reader runs,
// the text every writer writes.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "record_fields.h"

// The largest text a field's SQL type holds, in characters; 0 when unbounded.
size_t FieldTextLimit(const char* sqlType);

// Seconds as both forms keep them: to a tenth of a millisecond.
double KeptSeconds(double seconds);
// The seconds' text, the same in both forms: the shortest that reads back
// ("41.5", "0.0001", "1e+308").
std::string SecondsText(double seconds);

// Each reads `cell` (nullptr: the field is absent) under `name`'s rule into
// *value, or says why not in *why ("field `round` is not a whole number").
bool ReadTextCell(const char* name, FieldRule rule, Presence presence, const char* sqlType, const std::string* cell,
                  std::string* value, std::string* why);
bool ReadIntCell(const char* name, FieldRule rule, Presence presence, const std::string* cell, int* value,
                 std::string* why);
bool ReadIntCell(const char* name, FieldRule rule, Presence presence, const std::string* cell,
                 std::optional<int>* value, std::string* why);
bool ReadDoubleCell(const char* name, Presence presence, const std::string* cell, double* value, std::string* why);
bool ReadDoubleCell(const char* name, Presence presence, const std::string* cell, std::optional<double>* value,
                    std::string* why);
bool ReadBoolCell(const char* name, Presence presence, const std::string* cell, bool* value, std::string* why);

// The same from a JSON value (nullptr: absent).
bool ReadTextJson(const char* name, FieldRule rule, Presence presence, const char* sqlType, const nlohmann::json* json,
                  std::string* value, std::string* why);
bool ReadIntJson(const char* name, FieldRule rule, Presence presence, const nlohmann::json* json, int* value,
                 std::string* why);
bool ReadIntJson(const char* name, FieldRule rule, Presence presence, const nlohmann::json* json,
                 std::optional<int>* value, std::string* why);
bool ReadDoubleJson(const char* name, Presence presence, const nlohmann::json* json, double* value, std::string* why);
bool ReadDoubleJson(const char* name, Presence presence, const nlohmann::json* json, std::optional<double>* value,
                    std::string* why);
bool ReadBoolJson(const char* name, Presence presence, const nlohmann::json* json, bool* value, std::string* why);

// A value as a cell: none for a field that has no value.
std::optional<std::string> CellText(const std::string& value);
std::optional<std::string> CellText(int value);
std::optional<std::string> CellText(const std::optional<int>& value);
std::optional<std::string> CellText(double value);
std::optional<std::string> CellText(const std::optional<double>& value);
std::optional<std::string> CellText(bool value);
