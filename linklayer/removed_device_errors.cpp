// The Win32 error codes that USB serial drivers give for every call on a
// handle whose device has been removed. A line error (framing, overrun) is
// cleared by the polls and never shows here; a cancelled or timed-out call is
// not a removal either.
#include "removed_device_errors.h"

namespace {
constexpr unsigned long REMOVED_DEVICE_ERRORS[] = {
    5,     // ERROR_ACCESS_DENIED: the handle outlived its device
    6,     // ERROR_INVALID_HANDLE: the driver dropped the handle
    21,    // ERROR_NOT_READY: what a hung-up line gives under Wine
    22,    // ERROR_BAD_COMMAND: the device no longer recognises the request
    31,    // ERROR_GEN_FAILURE: the device is not functioning
    433,   // ERROR_NO_SUCH_DEVICE
    1167,  // ERROR_DEVICE_NOT_CONNECTED
    1617,  // ERROR_DEVICE_REMOVED
};
}  // namespace

bool IsRemovedDeviceError(unsigned long errorCode) {
    for (unsigned long removed : REMOVED_DEVICE_ERRORS) {
        if (errorCode == removed) {
            return true;
        }
    }
    return false;
}
