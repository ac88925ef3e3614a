// Whether a tier must run here, and how a binary of one tier reports that
// none of its tests could.
#include "required_here.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

bool Required(const Tier& tier) {
    const char* required = std::getenv(tier.requireVariable);
    return required != nullptr && *required != '\0';
}

std::string RequiredButAbsent(const Tier& tier, const std::string& reason) {
    return reason + " (" + tier.requireVariable + " is set: these tests must run, not skip)";
}

int RunTierTests(const Tier& tier, const std::function<std::string()>& skipReason) {
    int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (run.failed_test_count() == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        std::printf("%s tests not run: %s\n", tier.name, skipReason().c_str());
    }
    return status;
}

}  // namespace testsupport
