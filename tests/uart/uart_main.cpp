// The test binary's main: one guest, booted once, for all its tests.
#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "uart_guest.h"

namespace {
class GuestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { uarttest::BootGuest(); }
    void TearDown() override { uarttest::StopGuest(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);  // a QEMU that ended must not end the test binary
    ::testing::AddGlobalTestEnvironment(new GuestEnvironment);
    int status = RUN_ALL_TESTS();
    // One ctest entry stands for the whole binary: it shows as skipped only
    // when every test skipped and none failed, by this line.
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (run.failed_test_count() == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        std::printf("UART tests not run: %s\n", uarttest::Guest().skipReason.c_str());
    }
    return status;
}
