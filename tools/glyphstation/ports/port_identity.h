// Which device sits behind a port, as the system knows it, without opening the
// port (the tools stay the only ones that open it): whether it is there at
// all, and for a USB serial device its ids, strings, serial number and place
// on the bus. Two backends (port_identity_posix.cpp reads sysfs,
// port_identity_win32.cpp asks SetupAPI), picked by the build.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the system tells of a USB serial device. Every field is empty for a
// device that is not USB (a pseudo-terminal, a built-in UART) and for one
// that is not there.
struct PortIdentity {
    std::string vendorId;      // "0403": four lowercase hex digits
    std::string productId;     // "6001"
    std::string manufacturer;  // Linux: the device's own string ("FTDI"); Windows: its driver's maker
    std::string product;       // "FT232R USB UART"
    std::string serial;        // "A12345"; empty when the device has none (Windows then makes one up, never used)
    std::string location;      // Linux: the USB interface ("1-1.2:1.0"); Windows: "Port_#0002.Hub_#0003"
    // The adapter's latency timer in ms (how long it holds a short run of
    // the board's bytes); none where the driver keeps no such setting.
    // Linux: sysfs latency_timer; Windows: the device's LatencyTimer value.
    std::optional<int> latencyMs;

    bool IsUsb() const { return !vendorId.empty(); }
};

// True when the device the tools would open is there: on Linux the path
// exists, links followed (the target of COM<n>, a /dev/serial/by-path link,
// /dev/ttyUSB0); on Windows the system knows the name ("COM3"). One stat or
// one QueryDosDeviceW: cheap enough to ask many times a second.
bool PortPresent(const std::string& device);
// What one look at a device finds: whether it is there, and which device it
// is (on Linux the numbers and change times of the name and of the node it
// leads to; on Windows what the name maps to), so that a board swapped
// between two looks, or a link pointed at another device, is seen as another
// board rather than as the same one still there.
struct DeviceLook {
    bool present = false;
    std::string identity;
    bool SameDevice(const DeviceLook& other) const { return present == other.present && identity == other.identity; }
};
DeviceLook LookAtDevice(const std::string& device);

// What a present name is when it is no device a tool could open as a port
// ("a directory, not a device", "a regular file, not a device", ...); empty
// for a device. Windows names only devices.
std::string NotADeviceReason(const std::string& device);
// How long ago the device, found present now, appeared, as far as the system
// tells: on Linux the newest change time of the name and of the device it
// names (a by-path link, a ttyUSB node are made when the adapter arrives);
// 0 where the system keeps no such time (Windows). Lets the settle time count
// from the arrival rather than from the look that saw it.
double SecondsSinceArrival(const std::string& device);

// The identity of the device the tools would open ("/dev/ttyUSB0", a link to
// it, or "COM3"). Opens nothing. Empty when the device is absent or not USB.
PortIdentity IdentifyPort(const std::string& device);

// One serial port the system knows, as --list shows it.
struct ListedPort {
    std::string name;    // the name to give the station: a stable /dev/serial/by-path link, else /dev/ttyS0; "COM3"
    std::string device;  // Linux: the kernel's name for it ("ttyUSB0"); Windows: what COM<n> maps to
    PortIdentity identity;
};

// Every serial port the system knows, sorted by name. Linux: the USB serial
// devices and the other ttys whose driver found real hardware; Windows: every
// COM name.
std::vector<ListedPort> ListSerialPorts();

// What the tools do about an adapter's latency timer on this system, and how
// a person lowers it, in one or two sentences without a line end.
const char* LatencyTimerRemedy();
