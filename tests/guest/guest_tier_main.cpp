// One guest for all the tests of a tier's binary, shown as skipped with the
// reason when none of them could run.
#include "guest_tier_main.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace guesttest {

namespace {
class GuestEnvironment : public ::testing::Environment {
public:
    explicit GuestEnvironment(const GuestSetup& setup) : setup_(setup) {}
    void SetUp() override { BootGuest(setup_); }
    void TearDown() override { StopGuest(); }

private:
    GuestSetup setup_;
};
}  // namespace

int GuestTierMain(int argc, char** argv, const GuestSetup& setup) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);  // a QEMU that ended must not end the test binary
    ::testing::AddGlobalTestEnvironment(new GuestEnvironment(setup));
    return testsupport::RunTierTests(setup.tier, [] { return Guest().skipReason; });
}

}  // namespace guesttest
