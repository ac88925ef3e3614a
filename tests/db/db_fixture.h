// The fixture of the database tests: a fresh database on the server the
// binary's tests share (started by the first of them), or a server of the
// test's own for a test that stops or freezes it. Skipped with the reason
// where no server can run here, failed instead when GLYPH_REQUIRE_DB is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pg_server.h"
#include "required_here.h"

class DbTest : public testing::Test {
protected:
    void SetUp() override {
        SKIP_OR_FAIL_WHEN_ABSENT(testsupport::DB_TIER, dbtest::SkipReason());
        // Under the sanitizers, what the ODBC driver itself leaks is not ours
        // (the stations these tests start inherit this).
        std::string lsan = std::getenv("LSAN_OPTIONS") != nullptr ? std::getenv("LSAN_OPTIONS") : "";
        if (lsan.find("odbc-driver.supp") == std::string::npos) {
            // Quiet about the suppression itself: any report the sanitized
            // run collects counts as a fault.
            lsan += std::string(lsan.empty() ? "" : ":") + "suppressions=" + GLYPH_DB_TEST_DIR +
                    "/odbc-driver.supp:print_suppressions=0";
            setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        }
        static std::unique_ptr<dbtest::PgServer> shared;
        static int databases = 0;
        if (OwnServer()) {
            own = std::make_unique<dbtest::PgServer>();
            server = own.get();
        } else {
            if (shared == nullptr) {
                shared = std::make_unique<dbtest::PgServer>();
                ASSERT_TRUE(shared->Start()) << shared->Error();
            }
            server = shared.get();
        }
        if (own != nullptr) {
            ASSERT_TRUE(own->Start()) << own->Error();
        }
        database = "records_" + std::to_string(++databases);
        ASSERT_TRUE(server->CreateDatabase(database)) << server->Error();
    }

    // True for a test that stops or freezes its server.
    virtual bool OwnServer() const { return false; }
    std::string Connection() const { return server->Connection(database); }
    std::string Query(const std::string& sql) const { return server->Query(database, sql); }

    dbtest::PgServer* server = nullptr;
    std::string database;

private:
    std::unique_ptr<dbtest::PgServer> own;
};
