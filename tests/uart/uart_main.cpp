// The UART tier's guest: a second emulated UART, ttyS1, whose other end is
// the socket "line", which a test joins to a board on the host.
#include "guest_tier_main.h"

int main(int argc, char** argv) {
    guesttest::GuestSetup setup;
    setup.tier = testsupport::UART_TIER;
    // The kernel registers four legacy ports; only ttyS0 and ttyS1 have a
    // UART behind them, and there is no ttyS4 or later.
    setup.kernelArguments = "8250.nr_uarts=4";
    setup.devices = [](const std::string& folder) {
        return std::vector<std::string>{"-chardev", "socket,id=line,path=" + folder + "/line.sock,server=on,wait=off",
                                        "-serial", "chardev:line"};
    };
    return guesttest::GuestTierMain(argc, argv, setup);
}
