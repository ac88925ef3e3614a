// No secret of a connection string reaches the screen, whatever text of the
// database layer carries it.
#include <gtest/gtest.h>

#include "db_secrets.h"

namespace {
TEST(DbSecrets, EverySecretOfTheConnectionIsHidden) {
    struct Case {
        const char* connection;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // The driver manager quotes a connection string it cannot parse.
        {"Driver={PostgreSQL Unicode;Servername=db;Uid=glyph;Pwd=Secret2;x",
         "connect: [01000] Can't open lib 'PostgreSQL Unicode;Servername=db;Uid=glyph;Pwd=Secret2;x' : file not found",
         "connect: [01000] Can't open lib 'PostgreSQL Unicode;Servername=db;Uid=glyph;Pwd=***;x' : file not found"},
        {"DSN=lab;UID=glyph;PASSWORD={a;b}", "bad password {a;b} given", "bad password *** given"},
        {"DSN=lab;uid=glyph;passwd = hunter22", "echo: hunter22", "echo: ***"},
        // A value the text spells by its key, whatever the connection held.
        {"DSN=lab", "[IM002] no data source; Pwd=other; Token=abc'", "[IM002] no data source; Pwd=***; Token=***'"},
        // Words about a password are no secret.
        {"DSN=lab;Pwd=x", "FATAL: password authentication failed for user \"glyph\"",
         "FATAL: password authentication failed for user \"glyph\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutSecrets(c.text, c.connection), c.shown) << c.connection;
    }
}
}  // namespace
