// Plugging and pulling an emulated adapter: the board and its join on the
// host, the device through QEMU's monitor, and the guest's view of the node.
#include "usb_adapter.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "console_lines.h"
#include "e2e_support.h"
#include "image_part.h"
#include "qemu_guest.h"

namespace usbtest {

namespace {
using namespace std::chrono_literals;
int DevicesAdded = 0;  // device ids are never used twice in a guest
}  // namespace

UsbAdapter::~UsbAdapter() {
    Pull();
}

bool UsbAdapter::Plug(const std::string& serial, const std::vector<std::string>& boardOptions) {
    if (!deviceId_.empty() && !Pull()) {
        return false;
    }
    board_ = std::make_unique<testsupport::CpusimProcess>();
    if (!board_->PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)) || !board_->Start(boardOptions)) {
        error_ = "the board did not start: " + board_->Error();
        return false;
    }
    if (!join_.Join(guesttest::LineSocket("adapter" + std::to_string(line_)), board_->PtyPath())) {
        error_ = join_.Error();
        return false;
    }
    // The adapter's chip sits on the xHCI controller: an EHCI one refuses
    // this full-speed device.
    const std::string id = "adapter" + std::to_string(++DevicesAdded);
    guesttest::MonitorCommand(
        "device_add usb-serial,id=" + id + ",chardev=adapter" + std::to_string(line_) + ",serial=" + serial, &error_);
    if (!error_.empty()) {
        return false;
    }
    deviceId_ = id;
    // The driver names it when the guest has set the device up; without udev
    // the kernel's devtmpfs makes the node.
    guesttest::GuestRun found = guesttest::RunInGuest(
        "n=0; while [ $n -lt 200 ]; do for t in /sys/bus/usb-serial/devices/ttyUSB*; do "
        "[ -e \"$t/../../serial\" ] && [ \"$(cat \"$t/../../serial\")\" = " +
            guesttest::ShellQuote(serial) +
            " ] && [ -e \"/dev/${t##*/}\" ] && { echo \"${t##*/}\"; exit 0; }; done; sleep 0.05; n=$((n+1)); done; "
            "ls -l /sys/bus/usb-serial/devices/; exit 1",
        30s);
    if (found.status != 0 || found.out.empty()) {
        error_ = "the guest did not name adapter " + serial + ": " + found.out + found.trouble;
        return false;
    }
    tty_ = found.out.substr(0, found.out.find('\n'));
    return true;
}

bool UsbAdapter::Pull() {
    if (deviceId_.empty()) {
        return true;
    }
    guesttest::MonitorCommand("device_del " + deviceId_, &error_);
    bool pulled = error_.empty();
    // QEMU lets go of the device, and of its line, in its own time; the
    // line can take another adapter only after that.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string error;
    while (pulled &&
           guesttest::MonitorCommand("info usb", &error).find("ID: " + deviceId_ + "\n") != std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "QEMU kept " + deviceId_ + " after device_del";
            pulled = false;
        }
        std::this_thread::sleep_for(20ms);
    }
    deviceId_.clear();
    if (pulled) {
        guesttest::GuestRun gone = guesttest::RunInGuest(
            "n=0; while [ -e " + Device() + " ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; [ ! -e " +
                Device() + " ]",
            30s);
        pulled = gone.status == 0;
        if (!pulled) {
            error_ = Device() + " stayed after the adapter was pulled" + gone.trouble;
        }
    }
    join_.End();
    if (board_) {
        board_->Stop();
    }
    return pulled;
}

int UsbAdapter::FramesSent() const {
    std::ifstream transcript(board_->TranscriptPath());
    int frames = 0;
    for (std::string line; std::getline(transcript, line);) {
        frames += line.rfind("TX ", 0) == 0 ? 1 : 0;
    }
    return frames;
}

int UsbAdapter::SessionsEnded() const {
    return CountOccurrences(board_->Stderr(), "cpusim: session ");
}

bool WaitUntil(int least, int (UsbAdapter::*count)() const, const UsbAdapter& adapter, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while ((adapter.*count)() < least) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace usbtest
