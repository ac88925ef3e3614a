// Which device is behind a port: the sysfs reader against a small tree laid
// out like the kernel's for USB serial adapters (ftdi_sio, cp210x, ch341,
// cdc_acm) and built-in UARTs, presence and identity of a real
// pseudo-terminal, the Windows id strings, and the lines of --list.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "latency_advice.h"
#include "port_identity.h"
#include "port_listing.h"
#include "sysfs_ports.h"
#include "temp_folder.h"
#include "windows_device_ids.h"

namespace {
namespace fs = std::filesystem;

std::string Describe(const PortIdentity& id) {
    return id.vendorId + "|" + id.productId + "|" + id.manufacturer + "|" + id.product + "|" + id.serial + "|" +
           id.location;
}

// A sysfs tree and a /dev beside it, in a fresh temporary folder.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(base_, "");
        sys_ = base_ + "/sys";
        dev_ = base_ + "/dev";
        const std::string hub = "devices/pci0000:00/0000:00:14.0/usb1";
        Usb(hub, "1d6b", "0002", "Linux Foundation", "xHCI Host Controller", "0000:00:14.0");  // root hub
        Usb(hub + "/1-1", "05e3", "0608", "", "USB2.0 Hub", "");                               // a hub between
        // ftdi_sio and cp210x: interface, then the usb-serial port, then its tty.
        Usb(hub + "/1-1/1-1.2", "0403", "6001", "FTDI", "FT232R USB UART", "A12345");
        UsbSerialTty(hub + "/1-1/1-1.2/1-1.2:1.0", "ttyUSB0", "188:0");
        File(hub + "/1-1/1-1.2/1-1.2:1.0/ttyUSB0/latency_timer", "16");  // ftdi_sio's, on its port
        Usb(hub + "/1-3", "10c4", "EA60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001");
        UsbSerialTty(hub + "/1-3/1-3:1.0", "ttyUSB1", "188:1");
        Usb(hub + "/1-5", "1a86", "7523", "", "USB Serial", "");  // ch341: no serial number
        UsbSerialTty(hub + "/1-5/1-5:1.0", "ttyUSB2", "188:2");
        // cdc_acm: the tty hangs directly under its interface (the control
        // one of two).
        Usb(hub + "/1-4", "2341", "0043", "Arduino (www.arduino.cc)", "", "75833353035351F0A1B2");
        File(hub + "/1-4/1-4:1.1/bInterfaceNumber", "01");
        Tty(hub + "/1-4/1-4:1.0", "ttyACM0", "166:0", "../../../1-4:1.0", "");
        // Built-in UARTs: one found by the 8250 driver (16550A), one of its
        // placeholders with no chip.
        Tty("devices/pnp0/00:04", "ttyS0", "4:64", "../../../00:04", "4");
        Tty("devices/platform/serial8250", "ttyS1", "4:65", "../../../serial8250", "0");
        // A virtual console (no device link) and a tty that has no node in /dev.
        Link("class/tty/tty1", "../../devices/virtual/tty/tty1");
        File("devices/virtual/tty/tty1/dev", "4:1");
        Link("dev/char/4:1", "../../devices/virtual/tty/tty1");
        Usb(hub + "/1-6", "0403", "6015", "FTDI", "FT230X Basic UART", "D3B4");
        UsbSerialTty(hub + "/1-6/1-6:1.0", "ttyUSB3", "188:3");
        File(hub + "/1-6/1-6:1.0/ttyUSB3/latency_timer", "1");
        // Not a tty at all.
        File("devices/virtual/mem/null/dev", "1:3");
        Link("dev/char/1:3", "../../devices/virtual/mem/null");

        fs::create_directories(dev_ + "/serial/by-path");
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "tty1"}) {
            std::ofstream(dev_ + "/" + node);
        }
        // udev makes two links for one port on newer systems; the older form sorts first.
        fs::create_symlink("../../ttyUSB0", dev_ + "/serial/by-path/pci-0000:00:14.0-usbv2-0:1.2:1.0-port0");
        fs::create_symlink("../../ttyUSB0", dev_ + "/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0");
        fs::create_symlink("../../ttyACM0", dev_ + "/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0");
        fs::create_symlink("../../ttyUSB9", dev_ + "/serial/by-path/pci-0000:00:14.0-usb-0:9:1.0-port0");  // gone
    }
    void File(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(sys_ + "/" + path).parent_path());
        std::ofstream(sys_ + "/" + path) << text << "\n";
    }
    void Link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(sys_ + "/" + path).parent_path());
        fs::create_symlink(target, sys_ + "/" + path);
    }
    // A USB device's attributes; the strings it lacks are not there at all.
    void Usb(const std::string& dir, const char* vendor, const char* product, const char* manufacturer,
             const char* productName, const char* serial) {
        File(dir + "/idVendor", vendor);
        File(dir + "/idProduct", product);
        const std::pair<const char*, const char*> strings[] = {
            {"manufacturer", manufacturer}, {"product", productName}, {"serial", serial}};
        for (const auto& entry : strings) {
            if (*entry.second != '\0') {
                File(dir + "/" + entry.first, entry.second);
            }
        }
    }
    // A tty under PARENT with its class link, its dev/char link and its
    // device link; TYPE is the UART type of a serial_core port, or empty.
    void Tty(const std::string& parent, const std::string& name, const std::string& numbers,
             const std::string& deviceLink, const std::string& type) {
        std::string dir = parent + "/tty/" + name;
        File(dir + "/dev", numbers);
        Link(dir + "/device", deviceLink);
        if (!type.empty()) {
            File(dir + "/type", type);
        }
        Link("class/tty/" + name, "../../" + dir);
        Link("dev/char/" + numbers, "../../" + dir);
    }
    void UsbSerialTty(const std::string& interface, const std::string& name, const std::string& numbers) {
        File(interface + "/bInterfaceNumber", "00");
        Tty(interface + "/" + name, name, numbers, "../../../" + name, "");
    }

    testsupport::TempFolder folder_{"sysfs-tree"};
    const std::string base_ = folder_.Path();
    std::string sys_, dev_;
};

TEST_F(SysfsTree, IdentityOfEachKindOfTty) {
    struct Case {
        const char* tty;
        const char* identity;  // vendor|product|manufacturer|product|serial|location
    };
    const Case cases[] = {
        {"ttyUSB0", "0403|6001|FTDI|FT232R USB UART|A12345|1-1.2:1.0"},
        {"ttyUSB1", "10c4|ea60|Silicon Labs|CP2102 USB to UART Bridge Controller|0001|1-3:1.0"},
        {"ttyUSB2", "1a86|7523||USB Serial||1-5:1.0"},
        {"ttyACM0", "2341|0043|Arduino (www.arduino.cc)||75833353035351F0A1B2|1-4:1.0"},
        {"ttyS0", "|||||"},
        {"ttyS1", "|||||"},
        {"tty1", "|||||"},
        {"ttyUSB9", "|||||"},
        {"../../devices", "|||||"},
        {"", "|||||"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(SysfsTtyIdentity(sys_, c.tty)), c.identity) << c.tty;
    }
    EXPECT_FALSE(SysfsTtyIdentity(base_ + "/nothing", "ttyUSB0").IsUsb());
}

// Only the FTDI kind of driver keeps a latency timer; the others have none.
TEST_F(SysfsTree, LatencyTimerWhereTheDriverHasOne) {
    struct Case {
        const char* tty;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"ttyUSB0", 16}, {"ttyUSB3", 1}, {"ttyUSB1", std::nullopt}, {"ttyACM0", std::nullopt}, {"ttyS0", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(SysfsTtyIdentity(sys_, c.tty).latencyMs, c.ms) << c.tty;
    }
    // What the kernel would never write is no timer.
    const std::string port = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/ttyUSB0/latency_timer";
    for (const char* text : {"", "abc", "-1", "256", "16 ms"}) {
        File(port, text);
        EXPECT_EQ(SysfsTtyIdentity(sys_, "ttyUSB0").latencyMs, std::nullopt) << text;
    }
    File(port, "4");
    EXPECT_EQ(SysfsListPorts(sys_, dev_)[0].identity.latencyMs, 4);  // the list's ttyUSB0
}

TEST_F(SysfsTree, DeviceNumbersLeadToTheTtyOnly) {
    struct Case {
        unsigned major, minor;
        const char* tty;
    };
    const Case cases[] = {
        {188, 0, "ttyUSB0"}, {166, 0, "ttyACM0"}, {4, 64, "ttyS0"}, {136, 3, ""},  // a pseudo-terminal: no entry
        {1, 3, ""},                                                                // an entry, but not a tty
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SysfsTtyName(sys_, c.major, c.minor), c.tty) << c.major << ":" << c.minor;
    }
}

TEST_F(SysfsTree, ListNamesUsbPortsByPlaceAndLeavesOutPlaceholders) {
    std::vector<ListedPort> ports = SysfsListPorts(sys_, dev_);
    std::string listed;
    for (const ListedPort& port : ports) {
        listed += port.name.substr(dev_.size()) + " " + port.device + " " + port.identity.serial + "\n";
    }
    EXPECT_EQ(listed,
              "/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0 ttyUSB0 A12345\n"
              "/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0 ttyACM0 75833353035351F0A1B2\n"
              "/ttyS0 ttyS0 \n"
              "/ttyUSB1 ttyUSB1 0001\n"
              "/ttyUSB2 ttyUSB2 \n");
    EXPECT_TRUE(SysfsListPorts(base_ + "/nothing", dev_).empty());
}

// The kernel's own view of a real pseudo-terminal: there, reachable through
// a link as a COM<n> or by-path name would be, and not USB.
TEST(PortPresence, PseudoTerminalThroughALink) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string pts = ptsname(master);
    testsupport::TempFolder dir("port-link");
    ASSERT_NE(dir.Path(), "");
    std::string link = dir / "pci-0000:00:14.0-usb-0:1.2:1.0-port0";

    EXPECT_FALSE(PortPresent(link));
    ASSERT_EQ(symlink(pts.c_str(), link.c_str()), 0);
    EXPECT_TRUE(PortPresent(link));
    EXPECT_TRUE(PortPresent(pts));
    EXPECT_EQ(Describe(IdentifyPort(link)), "|||||");
    EXPECT_EQ(Describe(IdentifyPort(pts)), "|||||");
    // The link was made just now: its arrival is that recent, however old
    // the device it names.
    EXPECT_GE(SecondsSinceArrival(link), 0.0);
    EXPECT_LT(SecondsSinceArrival(link), 5.0);
    EXPECT_GT(SecondsSinceArrival("/etc/hostname"), SecondsSinceArrival(link));

    close(master);  // the pseudo-terminal goes away; the link stays, pointing nowhere
    EXPECT_FALSE(PortPresent(link));
    EXPECT_FALSE(IdentifyPort(link).IsUsb());
    unlink(link.c_str());
    EXPECT_FALSE(PortPresent(link));
    // A file that is no device has no identity either.
    EXPECT_FALSE(IdentifyPort("/etc/hostname").IsUsb());
}

TEST(WindowsDeviceIds, HardwareAndInstanceIds) {
    struct Case {
        const char* text;
        bool usb;
        const char* vendor;
        const char* product;
        int interface;
        const char* serial;
    };
    const Case cases[] = {
        // hardware ids: no serial number in them
        {"USB\\VID_0403&PID_6001&REV_0600", true, "0403", "6001", -1, ""},
        {"USB\\VID_10C4&PID_EA60", true, "10c4", "ea60", -1, ""},
        {"usb\\vid_10c4&pid_ea60&rev_0100", true, "10c4", "ea60", -1, ""},
        // devices named by their serial number
        {"USB\\VID_0403&PID_6001\\A12345", true, "0403", "6001", -1, "A12345"},
        {"USB\\VID_10C4&PID_EA60\\0001", true, "10c4", "ea60", -1, "0001"},
        {"USB\\VID_2341&PID_0043\\75833353035351F0A1B2", true, "2341", "0043", -1, "75833353035351F0A1B2"},
        // devices without a serial number: Windows makes up the instance part
        {"USB\\VID_1A86&PID_7523\\5&2A8B3C&0&1", true, "1a86", "7523", -1, ""},
        {"USB\\VID_067B&PID_2303\\6&1d2c3b4a&0&4", true, "067b", "2303", -1, ""},
        // one function of a composite device: its serial number is the parent's
        {"USB\\VID_2341&PID_8036&MI_00\\7&1E54A3F&0&0000", true, "2341", "8036", 0, ""},
        {"USB\\VID_0403&PID_6010&MI_01\\8&3b1f2a&0&0001", true, "0403", "6010", 1, ""},
        // FTDI's own bus driver: serial number plus channel letter
        {"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000", true, "0403", "6001", -1, "A12345"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4XYZB\\0000", true, "0403", "6010", -1, "FT4XYZ"},
        // not a USB device, or malformed
        {"ACPI\\PNP0501\\1", false, "", "", -1, ""},
        {"ROOT\\PORTS\\0000", false, "", "", -1, ""},
        {"USB\\ROOT_HUB30\\4&1b2c3d4e&0&0", false, "", "", -1, ""},
        {"USB\\VID_04&PID_6001\\A1", false, "", "", -1, ""},
        {"USB\\VID_0403&PID_6001\\A1\\B2", false, "", "", -1, ""},
        {"USB", false, "", "", -1, ""},
        {"", false, "", "", -1, ""},
    };
    for (const Case& c : cases) {
        UsbDeviceId id;
        id.serial = "stale";
        EXPECT_EQ(ParseUsbDeviceId(c.text, &id), c.usb) << c.text;
        EXPECT_EQ(id.vendorId, c.vendor) << c.text;
        EXPECT_EQ(id.productId, c.product) << c.text;
        EXPECT_EQ(id.interfaceNumber, c.interface) << c.text;
        EXPECT_EQ(id.serial, c.serial) << c.text;
    }
}

TEST(WindowsDeviceIds, MadeUpInstanceParts) {
    for (const char* made : {"5&2a8b3c&0&1", "6&1D2C3B4A&0&0000", "7&1e54a3f&0"}) {
        EXPECT_TRUE(IsGeneratedInstancePart(made)) << made;
    }
    for (const char* serial : {"A12345", "0001", "FT4XYZ", "12&AB", "A&B&C", "5&&0&1", ""}) {
        EXPECT_FALSE(IsGeneratedInstancePart(serial)) << serial;
    }
}

// The LatencyTimer value of a port device's key, as the registry gives it.
TEST(WindowsDeviceIds, LatencyTimerValue) {
    const unsigned char sixteen[] = {16, 0, 0, 0};
    const unsigned char large[] = {0, 1, 0, 0};
    struct Case {
        const char* what;
        unsigned long type;
        const unsigned char* data;
        unsigned long size;
        std::optional<int> ms;
    } cases[] = {
        {"a DWORD", REGISTRY_DWORD, sixteen, 4, 16},
        {"above 255", REGISTRY_DWORD, large, 4, std::nullopt},
        {"a string", 1, sixteen, 4, std::nullopt},
        {"short", REGISTRY_DWORD, sixteen, 2, std::nullopt},
        {"no data", REGISTRY_DWORD, nullptr, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatencyTimerValue(c.type, c.data, c.size), c.ms) << c.what;
    }
}

TEST(PortListing, LinesForTheTechnician) {
    PortIdentity ftdi{"0403", "6001", "FTDI", "FT232R USB UART", "A12345", "1-1.2:1.0", std::nullopt};
    PortIdentity ch340{"1a86", "7523", "", "USB Serial", "", "Port_#0003.Hub_#0001", std::nullopt};
    PortIdentity quick{"0403", "6001", "FTDI", "FT232R USB UART", "A12345", "1-1.2:1.0", 1};
    PortIdentity slow{"0403", "6001", "FTDI", "FT232R USB UART", "A12345", "1-1.2:1.0", 16};
    struct Case {
        std::vector<ListedPort> ports;
        std::string text;
    };
    const Case cases[] = {
        {{}, "no USB serial device found\n"},
        {{{"/dev/ttyS0", "ttyS0", {}}}, "/dev/ttyS0  not USB\nno USB serial device found\n"},
        {{{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", "ttyUSB0", ftdi}, {"/dev/ttyS0", "ttyS0", {}}},
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0 (ttyUSB0)  "
         "usb 0403:6001 serial A12345 at 1-1.2:1.0, FTDI FT232R USB UART\n"
         "/dev/ttyS0" +
             std::string(58, ' ') + "not USB\n"},  // under the identity above
        {{{"COM1", "\\Device\\Serial0", {}}, {"COM12", "\\Device\\USBSER000", ch340}},
         "COM1 (\\Device\\Serial0)     not USB\n"
         "COM12 (\\Device\\USBSER000)  usb 1a86:7523 no serial at Port_#0003.Hub_#0001, USB Serial\n"},
        {{{"COM3", "", quick}},
         "COM3  usb 0403:6001 serial A12345 at 1-1.2:1.0, latency timer 1 ms, FTDI FT232R USB UART\n"},
        // A slow timer: the advice follows the list, once.
        {{{"COM3", "", slow}, {"COM4", "", slow}},
         "COM3  usb 0403:6001 serial A12345 at 1-1.2:1.0, latency timer 16 ms, FTDI FT232R USB UART\n"
         "COM4  usb 0403:6001 serial A12345 at 1-1.2:1.0, latency timer 16 ms, FTDI FT232R USB UART\n" +
             LatencyTimerFootnote()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortListText(c.ports), c.text);
    }
}

TEST(PortListing, GivenPortsPresentOrAbsent) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    std::string pts = ptsname(master);
    PortSpec there;
    there.path = pts;
    PortSpec missing;
    missing.path = "/dev/nonexistent-port";
    std::string width(pts.size() > missing.path.size() ? 0 : missing.path.size() - pts.size(), ' ');
    std::string other(pts.size() > missing.path.size() ? pts.size() - missing.path.size() : 0, ' ');
    EXPECT_EQ(ListPortsText({there, missing}), pts + width + "  " + pts + width + "  present  not USB\n" +
                                                   missing.path + other + "  " + missing.path + other + "  absent\n");
    close(master);
}
}  // namespace
