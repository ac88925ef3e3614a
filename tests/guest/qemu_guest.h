// The guest machine of the UART and USB tiers: a QEMU x86_64 guest booting
// the distribution's kernel under plain emulation, its console on the
// emulated ttyS0, which carries the test's commands in and their results out.
// What else the guest has (a second UART, a USB controller with adapters,
// kernel modules, the station) is each tier's GuestSetup. One guest serves
// every test of a binary: booted by the environment guest_tier_main.cpp
// registers, ended after. QEMU's human monitor lets the host act on the
// guest's hardware while it runs (plug and pull USB devices).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "required_here.h"

namespace guesttest {

struct GuestSetup {
    testsupport::Tier tier;
    std::vector<std::string> programs;  // built programs the guest holds in /bin
    std::vector<std::string> modules;   // kernel modules loaded at boot, in this order
    std::string kernelArguments;        // besides the console's
    // QEMU's arguments for the guest's devices; sockets go in `folder`.
    std::function<std::vector<std::string>(const std::string& folder)> devices;
};

struct GuestState {
    std::string skipReason;  // what is absent for the tests to run
    std::string failure;     // how booting (or a later command) failed
    std::string folder;      // the guest's files on the host: sockets, initramfs
};

const GuestState& Guest();

// Finds QEMU, a kernel, busybox, cpio and socat, makes the initramfs and
// boots; a guest that does not come up within its bound is killed, and
// failure says so with the end of its console.
void BootGuest(const GuestSetup& setup);
// Powers the guest off (killing QEMU) and removes its folder.
void StopGuest();

struct GuestRun {
    int status = -1;      // the command's exit status in the guest
    std::string out;      // its standard output, bytes as written
    std::string err;      // its standard error
    std::string trouble;  // empty, or why no answer came
};

// Runs a shell command in the guest with standard input at end of input,
// ended in the guest after `bound`. A guest that does not answer soon after
// is taken as hung: it is killed and every later command fails at once.
GuestRun RunInGuest(const std::string& command, std::chrono::seconds bound = std::chrono::seconds(90));
// Starts a shell command in the guest's background under a name, ended
// there after `bound`, and returns at once; FinishInGuest waits for it and
// gives its status and output. Other commands run meanwhile.
GuestRun StartInGuest(const std::string& name, const std::string& command, std::chrono::seconds bound);
GuestRun FinishInGuest(const std::string& name, std::chrono::seconds bound = std::chrono::seconds(90));
// True once the standard output of the command started as `name` holds
// `text`; false when it ended first or at the bound.
bool AwaitOutputInGuest(const std::string& name, const std::string& text,
                        std::chrono::seconds bound = std::chrono::seconds(60));

// One command to QEMU's human monitor: its answer, or "" with *error set
// when the monitor did not take it or QEMU said "Error".
std::string MonitorCommand(const std::string& command, std::string* error);

// TEXT as one word for the guest's shell.
std::string ShellQuote(const std::string& text);

}  // namespace guesttest

// Skips the current test with the reason when QEMU, a kernel or the other
// pieces are absent (fails it when the tier is required here); fails it when
// the guest did not boot or stopped answering.
#define SKIP_WITHOUT_GUEST(tier)                                         \
    do {                                                                 \
        SKIP_OR_FAIL_WHEN_ABSENT(tier, ::guesttest::Guest().skipReason); \
        if (!::guesttest::Guest().failure.empty()) {                     \
            FAIL() << ::guesttest::Guest().failure;                      \
        }                                                                \
    } while (0)
