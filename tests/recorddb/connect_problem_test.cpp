// A failed connect's SQLSTATE told apart: a setting to mend, in plain words,
// or an outage that may pass.
#include <gtest/gtest.h>

#include "connect_problem.h"

namespace {
struct Case {
    const char* state;
    const char* connection;
    const char* words;  // empty: an outage, not a configuration error
};

TEST(ConfigurationProblem, NamesWhatIsWrongOrLeavesAnOutageAlone) {
    const Case cases[] = {
        {"IM002", "glyphrecrds", "no data source \"glyphrecrds\""},
        {"IM002", "DSN=lines;UID=x", "no data source \"lines\""},
        {"IM002", "Driver={PostgreSQL Unicod};Server=db", "no ODBC driver \"PostgreSQL Unicod\""},
        {"IM002", "driver=pg;server=db", "no ODBC driver \"pg\""},
        {"IM003", "Driver={PostgreSQL};Server=db", "the ODBC driver \"PostgreSQL\" is installed but could not be loaded"},
        {"28P01", "Driver={PostgreSQL};UID=line1;PWD=x", "the database refused the login of \"line1\""},
        {"28000", "records", "the database refused the login"},
        {"3D000", "Driver={PostgreSQL};Database=glyph", "no database \"glyph\""},
        {"08001", "Driver={PostgreSQL};Server=db", ""},
        {"HYT00", "records", ""},
        {"08S01", "records", ""},
        {"", "records", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConfigurationProblem(c.state, c.connection), c.words) << c.state << " " << c.connection;
    }
}
}  // namespace
