// The main of a guest tier's test binary: one guest, booted once for all its
// tests and ended after them.
#pragma once

#include "qemu_guest.h"

namespace guesttest {

int GuestTierMain(int argc, char** argv, const GuestSetup& setup);

}  // namespace guesttest
