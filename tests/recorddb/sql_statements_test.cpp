// The schema file split into the statements the driver runs one by one.
#include <gtest/gtest.h>

#include "sql_statements.h"

namespace {
// One schema text and the statements expected from it, in order. Each statement keeps its leading
// whitespace and loses its closing semicolon.
struct SplitCase {
    const char* what;
    std::string text;
    std::vector<std::string> statements;
};

// Comments are removed up to their line end, but the newline stays. A statement left empty by that
// is dropped. Quotes of either kind, including a doubled '' in a literal, hide semicolons and
// double dashes. A lone dash starts no comment, and text with no final semicolon still counts as a
// statement.
TEST(SqlStatements, SplitsAtSemicolonsOutsideQuotesAndDropsComments) {
    const SplitCase cases[] = {
        {"nothing", "", {}},
        {"comments and blank lines only", "-- a file\n\n  -- another\n;\n", {}},
        {"one statement without its end", "SELECT 1", {"SELECT 1"}},
        {"two statements", "CREATE TABLE a (x INTEGER);\nCREATE INDEX i ON a (x);\n",
         {"CREATE TABLE a (x INTEGER)", "\nCREATE INDEX i ON a (x)"}},
        {"a comment after a column, its line end kept",
         "CREATE TABLE a (\n    x INTEGER, -- the x; not an end\n    y TEXT\n);",
         {"CREATE TABLE a (\n    x INTEGER, \n    y TEXT\n)"}},
        {"a semicolon and dashes inside a literal", "INSERT INTO a VALUES ('x; -- y');SELECT 2",
         {"INSERT INTO a VALUES ('x; -- y')", "SELECT 2"}},
        {"a doubled quote inside a literal", "SELECT 'it''s; here';SELECT 3", {"SELECT 'it''s; here'", "SELECT 3"}},
        {"a quoted name", "CREATE TABLE \"a;b\" (x INTEGER)", {"CREATE TABLE \"a;b\" (x INTEGER)"}},
        {"a single dash", "SELECT 1 - 2;", {"SELECT 1 - 2"}},
        {"a comment on the last line without its end", "SELECT 4; -- done", {"SELECT 4"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitSqlStatements(c.text), c.statements) << c.what;
    }
}
}  // namespace
