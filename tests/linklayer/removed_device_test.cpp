// Which Win32 failures of the port calls end the run: only those that say the
// device itself is gone; anything else is retried as before.
#include <gtest/gtest.h>

#include "removed_device_errors.h"

namespace {
TEST(RemovedDevice, OnlyTheErrorsOfAGoneDeviceCount) {
    struct Case {
        const char* name;
        unsigned long code;
        bool gone;
    } cases[] = {
        {"ERROR_ACCESS_DENIED", 5, true},
        {"ERROR_INVALID_HANDLE", 6, true},
        {"ERROR_NOT_READY", 21, true},
        {"ERROR_BAD_COMMAND", 22, true},
        {"ERROR_GEN_FAILURE", 31, true},
        {"ERROR_NO_SUCH_DEVICE", 433, true},
        {"ERROR_DEVICE_NOT_CONNECTED", 1167, true},
        {"ERROR_DEVICE_REMOVED", 1617, true},
        {"ERROR_SUCCESS", 0, false},
        {"ERROR_INVALID_PARAMETER", 87, false},
        {"ERROR_IO_PENDING", 997, false},
        {"ERROR_OPERATION_ABORTED", 995, false},
        {"ERROR_SEM_TIMEOUT", 121, false},
        {"ERROR_COUNTER_TIMEOUT", 1121, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRemovedDeviceError(c.code), c.gone) << c.name;
    }
}
}  // namespace
