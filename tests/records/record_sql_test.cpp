// The database's side of the table: its columns in the schema's order, a
// record as cells and back, and the same rules on the way back.
#include <gtest/gtest.h>

#include "record_builder.h"
#include "record_json.h"
#include "record_sql.h"

namespace {
TEST(RecordSql, ColumnsAndPlaceholdersFollowTheSchema) {
    // RecordSqlColumns gives all 26 record columns in the schema's order; the step columns take an
    // optional prefix on each name, as a joined query with table alias `s` needs.
    EXPECT_EQ(
        SqlColumnList(RecordSqlColumns()),
        "record_id, began_at, station, round_number, port, device, try_number, started_by, adapter_vendor_id, "
        "adapter_product_id, adapter_manufacturer, adapter_product, adapter_serial, adapter_location, "
        "adapter_latency_ms, repeat_count, result, seconds, part1_sha256, part2_sha256, unit, lot, operator_name, "
        "software, slot_label, step_count");
    EXPECT_EQ(SqlColumnList(StepSqlColumns(), "s."),
              "s.record_id, s.step_number, s.tool, s.outcome, s.blocks, s.reason, s.seconds");
    // One `?` per step column, so seven columns give seven placeholders inside one pair of
    // parentheses.
    EXPECT_EQ(SqlPlaceholders(StepSqlColumns()), "(?, ?, ?, ?, ?, ?, ?)");
}

TEST(RecordSql, TheFieldsALookupNeedsAreFoundByTheirRole) {
    const std::pair<FieldRole, const char*> cases[] = {
        {FieldRole::BEGAN, "began_at"},
        {FieldRole::STATION, "station"},
        {FieldRole::PORT, "port"},
        {FieldRole::ROUND, "round_number"},
    };
    for (const auto& c : cases) {
        // Each role maps to the field's SQL column name, which can differ from its JSON name
        // (`round_number`, `began_at`).
        EXPECT_STREQ(RecordFieldWithRole(c.first).sqlColumn, c.second);
    }
    // Each role on one field only.
    size_t withRole = 0;
    for (const FieldInfo& info : RecordFieldInfo()) {
        withRole += info.role != FieldRole::NONE ? 1 : 0;
    }
    EXPECT_EQ(withRole, std::size(cases));
}

TEST(RecordSql, ARecordGoesToCellsAndComesBackWhole) {
    Record record = SampleRecord(1);
    // A 64-character id stands in the record_id column, which has no JSON field of its own and is
    // checked separately at the end.
    record.id = std::string(64, 'c');
    // With no adapter latency, cell 14 must come out as NULL rather than an empty or zero text.
    record.adapterLatencyMs.reset();
    SqlCells cells = RecordSqlCells(record);
    // One cell per column, in the same order, so the indexes below follow the column list (0 is
    // record_id, 14 adapter_latency_ms, 16 result, 17 seconds).
    ASSERT_EQ(cells.size(), RecordSqlColumns().size());
    EXPECT_EQ(cells[1], std::optional<std::string>("2026-12-13T03:04:11Z"));
    EXPECT_EQ(cells[14], std::nullopt);  // adapter_latency_ms: NULL
    EXPECT_EQ(cells[16], std::optional<std::string>("failed"));
    EXPECT_EQ(cells[17], std::optional<std::string>("23.125"));
    EXPECT_EQ(cells[20], std::optional<std::string>("U-0042, rev \"B\""));      // unit
    EXPECT_EQ(cells[22], std::optional<std::string>("Sato"));                   // operator_name
    EXPECT_EQ(cells[25], std::optional<std::string>("2"));                      // step_count
    EXPECT_EQ(StepSqlCells(record, 0)[6], std::optional<std::string>("20.5"));  // a step's seconds
    // A step with no seconds gives a NULL cell, just as a missing record field does.
    EXPECT_EQ(StepSqlCells(record, 1)[6], std::nullopt);                        // a step never run: NULL

    Record back;
    std::string why;
    ASSERT_TRUE(RecordFromSqlCells(cells, &back, &why)) << why;
    // Steps come back from their own rows, one StepSqlCells per step, carrying the record id and a
    // 1-based step number (step 0 gives number 1).
    for (size_t i = 0; i < record.steps.size(); ++i) {
        std::string id;
        int number = 0;
        RecordStep step;
        ASSERT_TRUE(StepFromSqlCells(StepSqlCells(record, i), &id, &number, &step, &why)) << why;
        EXPECT_EQ(id, record.id);
        EXPECT_EQ(number, static_cast<int>(i + 1));
        back.steps.push_back(step);
    }
    EXPECT_EQ(back.id, record.id);
    // Comparing the two JSON lines checks every field at once, so a field lost on the way through
    // the cells would show as a difference.
    EXPECT_EQ(JsonRecordLine(back), JsonRecordLine(record));
}

TEST(RecordSql, ACellThatBreaksItsRuleIsSaidWhy) {
    SqlCells cells = RecordSqlCells(SampleRecord(1));
    // Index 3 is round_number; -1 breaks the rule that a round is at least 1, and the message
    // names the SQL column, not the JSON field.
    cells[3] = "-1";  // round_number
    Record back;
    std::string why;
    EXPECT_FALSE(RecordFromSqlCells(cells, &back, &why));
    EXPECT_EQ(why, "field `round_number` is below 1");
}
}  // namespace
