// The database tests' main: one ctest entry for the binary, whose tests share
// the server data made once. Shown as skipped only when every test skipped,
// by the line ctest looks for.
#include <csignal>

#include <gtest/gtest.h>

#include "pg_server.h"
#include "required_here.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    return testsupport::RunTierTests(testsupport::DB_TIER, dbtest::SkipReason);
}
