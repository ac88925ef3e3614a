// The guest machine of the UART tests: a QEMU x86_64 guest booting the
// distribution's kernel, whose 8250 driver drives two emulated UARTs. ttyS0
// is the guest's console, which carries the test's commands in and their
// results out; ttyS1 is the line to a board, joined on the host to a cpusim
// pseudo-terminal by socat. One guest serves every test of the binary: it is
// booted by the environment registered in uart_main.cpp and ended after.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "child_process.h"

namespace uarttest {

struct GuestState {
    std::string skipReason;  // what is absent for the tests to run
    std::string failure;     // how booting (or a later command) failed
};

const GuestState& Guest();

// Finds QEMU, a kernel, busybox and socat, makes the initramfs and boots;
// a guest that does not come up within its bound is killed, and failure
// says so with the end of its console.
void BootGuest();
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

// The guest's ttyS1 joined to a board's pseudo-terminal while this lives.
class LineJoin {
public:
    LineJoin() = default;
    ~LineJoin();
    // False, with Error(), when socat did not start or did not connect.
    bool Join(const std::string& boardPty);
    const std::string& Error() const { return error_; }

private:
    std::unique_ptr<testsupport::ChildProcess> socat_;
    std::string error_;
};

// True when GLYPH_REQUIRE_UART is set and not empty: the run promises these
// tests, so whatever is absent fails them.
bool UartRequired();
std::string RequiredButAbsent(const std::string& reason);

}  // namespace uarttest

// Skips the current test with the reason when QEMU, a kernel or the other
// pieces are absent (fails it when UartRequired()); fails it when the guest
// did not boot or stopped answering.
#define SKIP_WITHOUT_GUEST()                                                             \
    do {                                                                                 \
        if (!::uarttest::Guest().skipReason.empty()) {                                   \
            if (::uarttest::UartRequired()) {                                            \
                FAIL() << ::uarttest::RequiredButAbsent(::uarttest::Guest().skipReason); \
            }                                                                            \
            GTEST_SKIP() << ::uarttest::Guest().skipReason;                              \
        }                                                                                \
        if (!::uarttest::Guest().failure.empty()) {                                      \
            FAIL() << ::uarttest::Guest().failure;                                       \
        }                                                                                \
    } while (0)
