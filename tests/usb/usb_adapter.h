// One emulated FTDI-type USB serial adapter in the USB tier's guest, with a
// fresh simulated board behind it: plugging starts the board (holding image
// part 1, as from the factory), joins it to one of the guest's adapter lines
// and adds the device on the guest's xHCI controller through QEMU's monitor;
// pulling removes the device as a hand pulls the plug, then ends the join and
// the board. The guest's ftdi_sio driver names it ttyUSB<N>.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cpusim_process.h"
#include "line_join.h"

namespace usbtest {

// How many adapter lines the guest has: as many adapters can be in at once.
constexpr int ADAPTER_LINES = 2;

class UsbAdapter {
public:
    explicit UsbAdapter(int line) : line_(line) {}
    ~UsbAdapter();
    UsbAdapter(const UsbAdapter&) = delete;
    UsbAdapter& operator=(const UsbAdapter&) = delete;

    // Plugs the adapter with this serial number, its board started with the
    // options, and waits until the guest has the device node. False, with
    // Error(), when any of it failed.
    bool Plug(const std::string& serial, const std::vector<std::string>& boardOptions = {});
    // Pulls the adapter and waits until the guest's node is gone.
    bool Pull();

    // "ttyUSB0", as the guest named it at the last Plug.
    const std::string& Tty() const { return tty_; }
    std::string Device() const { return "/dev/" + tty_; }
    testsupport::CpusimProcess& Board() { return *board_; }
    const std::string& Error() const { return error_; }

    // The frames the board has sent so far, every session counted.
    int FramesSent() const;
    // The sessions the board has ended.
    int SessionsEnded() const;

private:
    int line_;
    std::string deviceId_;  // the monitor's name for the plugged device; empty when out
    std::string tty_;
    std::unique_ptr<testsupport::CpusimProcess> board_;
    guesttest::LineJoin join_;
    std::string error_;
};

// Waits up to `seconds` until `count` is at least `least`; false at the bound.
bool WaitUntil(int least, int (UsbAdapter::*count)() const, const UsbAdapter& adapter, int seconds);

}  // namespace usbtest
