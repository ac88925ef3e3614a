// The test binary's main: one Wine prefix for all its tests.
#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "wine_prefix.h"

namespace {
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { winetest::MakePrefix(); }
    void TearDown() override { winetest::RemovePrefix(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);  // a tool that ended must not end the test binary
    ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    int status = RUN_ALL_TESTS();
    // One ctest entry stands for the whole binary: it shows as skipped only
    // when every test skipped and none failed, by this line.
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (run.failed_test_count() == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        std::printf("Wine tests not run: %s\n", winetest::Prefix().skipReason.c_str());
    }
    return status;
}
