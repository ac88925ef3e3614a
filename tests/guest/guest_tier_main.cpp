// One guest for all the tests of a tier's binary, shown as skipped with the
// reason when none of them could run.
#include "guest_tier_main.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace guesttest {

namespace {
class GuestEnvironment : public ::testing::Environment {
public:
    explicit GuestEnvironment(const GuestSpec& spec) : spec_(spec) {}
    void SetUp() override { BootGuest(spec_); }
    void TearDown() override { StopGuest(); }

private:
    GuestSpec spec_;
};
}  // namespace

int GuestTierMain(int argc, char** argv, const GuestSpec& spec) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);  // a QEMU that ended must not end the test binary
    ::testing::AddGlobalTestEnvironment(new GuestEnvironment(spec));
    return testsupport::RunTierTests(spec.tier, [] { return Guest().skipReason; });
}

}  // namespace guesttest
