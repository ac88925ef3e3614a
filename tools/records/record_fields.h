// The fields of a try record and of one of its steps, each stated once: its
// member, value type, rule, whether older records may lack it, its name in a
// JSON Lines record, its CSV column and place, its SQL column and type. The
// record value, every writer and reader, the CSV header and the SQL text are
// made from these rows, so a new field is one row here.
#pragma once

// How a value is read and written, and what it may hold.
enum class FieldRule {
    TEXT,     // any text without a NUL, at most as long as its SQL column allows
    UTC,      // "2026-12-13T03:04:13Z", a real second of the calendar
    ORDINAL,  // a whole number from 1 up
    COUNT,    // a whole number from 0 up
    SECONDS,  // a finite number from 0 up, kept to a tenth of a millisecond
    RESULT,   // "passed" or "failed", kept as a bool
    OUTCOME,  // one of the step outcomes StepOutcomeTexts() lists
};

// Whether records written before the field existed may lack it.
enum class Presence {
    REQUIRED,   // a record without it is no record
    DEFAULTED,  // absent from older records: read as empty text or 0
    NULLABLE,   // absent or null: none (CSV: an empty cell, SQL: NULL)
};

// F(member, C++ type, rule, presence, JSON name ("group.name" nests),
//   CSV column, CSV place (the step columns sit at CSV_STEPS_PLACE),
//   SQL column, SQL type)
// JSON and SQL keep the order of the rows; CSV keeps the order of places.
#define GLYPH_RECORD_FIELDS(F)                                                                                       \
    F(time, std::string, UTC, REQUIRED, "time", "time", 1, "began_at", "TIMESTAMP")                                  \
    F(station, std::string, TEXT, REQUIRED, "station", "station", 2, "station", "VARCHAR(255)")                      \
    F(round, int, ORDINAL, REQUIRED, "round", "round", 3, "round_number", "INTEGER")                                 \
    F(port, std::string, TEXT, REQUIRED, "port", "port", 4, "port", "TEXT")                                          \
    F(device, std::string, TEXT, DEFAULTED, "device", "device", 5, "device", "TEXT")                                 \
    F(tryNumber, int, ORDINAL, REQUIRED, "try", "try", 6, "try_number", "INTEGER")                                   \
    F(startedBy, std::string, TEXT, DEFAULTED, "started_by", "started_by", 21, "started_by", "VARCHAR(16)")          \
    F(adapterVendorId, std::string, TEXT, DEFAULTED, "adapter.vendor_id", "adapter_vendor_id", 22,                   \
      "adapter_vendor_id", "VARCHAR(16)")                                                                            \
    F(adapterProductId, std::string, TEXT, DEFAULTED, "adapter.product_id", "adapter_product_id", 23,                \
      "adapter_product_id", "VARCHAR(16)")                                                                           \
    F(adapterManufacturer, std::string, TEXT, DEFAULTED, "adapter.manufacturer", "adapter_manufacturer", 24,         \
      "adapter_manufacturer", "TEXT")                                                                                \
    F(adapterProduct, std::string, TEXT, DEFAULTED, "adapter.product", "adapter_product", 25, "adapter_product",     \
      "TEXT")                                                                                                        \
    F(adapterSerial, std::string, TEXT, DEFAULTED, "adapter.serial", "adapter_serial", 26, "adapter_serial",         \
      "VARCHAR(255)")                                                                                                \
    F(adapterLocation, std::string, TEXT, DEFAULTED, "adapter.location", "adapter_location", 27, "adapter_location", \
      "TEXT")                                                                                                        \
    F(adapterLatencyMs, std::optional<int>, COUNT, NULLABLE, "adapter.latency_ms", "adapter_latency_ms", 29,         \
      "adapter_latency_ms", "INTEGER")                                                                               \
    F(repeat, int, COUNT, DEFAULTED, "repeat", "repeat", 28, "repeat_count", "INTEGER")                              \
    F(passed, bool, RESULT, REQUIRED, "result", "result", 7, "result", "VARCHAR(16)")                                \
    F(seconds, double, SECONDS, REQUIRED, "seconds", "seconds", 8, "seconds", "DOUBLE PRECISION")                    \
    F(part1Sha256, std::string, TEXT, DEFAULTED, "part1_sha256", "part1_sha256", 9, "part1_sha256", "VARCHAR(64)")   \
    F(part2Sha256, std::string, TEXT, DEFAULTED, "part2_sha256", "part2_sha256", 10, "part2_sha256", "VARCHAR(64)")   \
    F(unit, std::string, TEXT, DEFAULTED, "unit", "unit", 30, "unit", "VARCHAR(255)")                                \
    F(lot, std::string, TEXT, DEFAULTED, "lot", "lot", 31, "lot", "VARCHAR(255)")                                    \
    F(operatorName, std::string, TEXT, DEFAULTED, "operator", "operator", 32, "operator_name", "VARCHAR(255)")       \
    F(software, std::string, TEXT, DEFAULTED, "software", "software", 33, "software", "VARCHAR(255)")             \
    F(slot, std::string, TEXT, DEFAULTED, "slot", "slot", 34, "slot_label", "VARCHAR(64)")

// What a field is to those who look records up (the database's filter, a
// report): when a try began, and the station, port and round that make a
// board. One field each, named here once.
enum class FieldRole { NONE, BEGAN, STATION, PORT, ROUND };
#define GLYPH_RECORD_ROLES(R) R(time, BEGAN) R(station, STATION) R(port, PORT) R(round, ROUND)

// The CSV place of a record's step columns (see STEP_CSV_PREFIX).
constexpr int CSV_STEPS_PLACE = 20;

// The names around the rows: a record's steps in JSON, the prefix of a step's
// CSV columns ("<prefix><N>_" + the CSV name), the SQL tables, and the SQL
// columns that tie their rows together (a record's id and step count; a
// step's record and its number, from 1 in job order).
inline constexpr char STEPS_JSON[] = "steps";
inline constexpr char STEP_CSV_PREFIX[] = "step";
inline constexpr char RECORD_TABLE[] = "glyph_record";
inline constexpr char STEP_TABLE[] = "glyph_step";
inline constexpr char RECORD_ID_COLUMN[] = "record_id";
inline constexpr char STEP_COUNT_COLUMN[] = "step_count";
inline constexpr char STEP_NUMBER_COLUMN[] = "step_number";

// The same for a step; its CSV column is "step<N>_" + the CSV name, its CSV
// place its order in the step's group.
#define GLYPH_STEP_FIELDS(F)                                                                      \
    F(tool, std::string, TEXT, REQUIRED, "tool", "tool", 1, "tool", "VARCHAR(32)")                \
    F(outcome, std::string, OUTCOME, REQUIRED, "outcome", "outcome", 2, "outcome", "VARCHAR(16)") \
    F(blocks, int, COUNT, DEFAULTED, "blocks", "blocks", 3, "blocks", "INTEGER")                  \
    F(reason, std::string, TEXT, DEFAULTED, "reason", "reason", 4, "reason", "TEXT")              \
    F(seconds, std::optional<double>, SECONDS, NULLABLE, "seconds", "seconds", 5, "seconds", "DOUBLE PRECISION")
