// The USB tier's guest: an xHCI controller and the lines of the emulated
// adapters plugged into it while the tests run ("adapter0", "adapter1"),
// the kernel's USB serial stack as modules, and the station beside the
// tools.
#include "guest_tier_main.h"
#include "usb_adapter.h"

int main(int argc, char** argv) {
    guesttest::GuestSetup setup;
    setup.tier = testsupport::USB_TIER;
    setup.programs = {"glyphstation"};
    setup.modules = {"usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"};
    setup.devices = [](const std::string& folder) {
        std::vector<std::string> devices = {"-device", "qemu-xhci,id=xhci"};
        for (int line = 0; line < usbtest::ADAPTER_LINES; ++line) {
            const std::string name = "adapter" + std::to_string(line);
            devices.insert(devices.end(), {"-chardev", "socket,id=" + name + ",path=" + folder + "/" + name +
                                                           ".sock,server=on,wait=off"});
        }
        return devices;
    };
    return guesttest::GuestTierMain(argc, argv, setup);
}
