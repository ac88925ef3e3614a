// The database tests' main: one ctest entry for the binary, whose tests share
// the server data made once. Shown as skipped only when every test skipped,
// by the line ctest looks for.
#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

#include "pg_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (run.failed_test_count() == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        std::printf("Database tests not run: %s\n", dbtest::SkipReason().c_str());
    }
    return status;
}
