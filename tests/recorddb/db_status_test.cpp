// A failed ODBC call's status as one line: its step, each diagnostic record
// with its SQLSTATE, the driver's repeats left out.
#include <gtest/gtest.h>

#include "odbc_session.h"

namespace {
// Each case builds a failed status by hand, so State and Text are checked without a driver. State
// is expected to be the first record's SQLSTATE, even when a later record holds the server's
// detail.
TEST(DbStatus, SaysTheStepAndEveryDiagnosticOnOneLine) {
    struct Case {
        const char* what;
        std::vector<DbDiagnostic> diagnostics;
        std::string state;
        std::string text;
    };
    const Case cases[] = {
        {"one record", {{"08001", 0, "could not connect to server"}}, "08001",
         "cannot connect: [08001] could not connect to server"},
        {"the server's word in a later record",
         {{"23505", 7, "duplicate key"}, {"01000", 0, "Key (record_id)=(ab) already exists.\n"}}, "23505",
         "cannot connect: [23505] duplicate key; [01000] Key (record_id)=(ab) already exists."},
        {"a repeat of an earlier text left out",
         {{"22001", 7, "value too long for type character varying(255)"},
          {"22001", 7, "value too long for type character varying(255)"}},
         "22001", "cannot connect: [22001] value too long for type character varying(255)"},
        {"no SQLSTATE", {{"", 0, "no word from the driver"}}, "", "cannot connect: no word from the driver"},
        {"line ends and tabs in a text", {{"42P01", 1, "relation\n\t\"glyph_record\" does not exist\r\n"}}, "42P01",
         "cannot connect: [42P01] relation  \"glyph_record\" does not exist"},
    };
    for (const Case& c : cases) {
        DbStatus status;
        status.ok = false;
        status.what = "cannot connect";
        status.diagnostics = c.diagnostics;
        EXPECT_EQ(status.State(), c.state) << c.what;
        // Text is expected to join records with "; " and to put a bracketed SQLSTATE before a
        // record only when it has one. A record identical to an earlier one is dropped. Trailing
        // line ends are cut, and each inner line end or tab becomes one space, so "\n\t" turns
        // into two spaces.
        EXPECT_EQ(status.Text(), c.text) << c.what;
    }
}

// A default OdbcHandle is used. Both success results must give ok with no diagnostics gathered.
// SQL_INVALID_HANDLE must give text made of the step and "invalid handle" alone, since ODBC offers
// no diagnostic records for that result.
TEST(DbStatus, ASucceededCallCarriesNoDiagnostics) {
    OdbcHandle none;
    for (SQLRETURN result : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}) {
        DbStatus status = none.Status(result, "commit");
        EXPECT_TRUE(status.ok);
        EXPECT_TRUE(status.diagnostics.empty());
    }
    DbStatus failed = none.Status(SQL_INVALID_HANDLE, "commit");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.Text(), "commit: invalid handle");
}
}  // namespace
