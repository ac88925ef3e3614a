// Linux's view of its serial ports, read from sysfs and /dev without opening
// any device. Both roots are parameters, so that tests read a small tree laid
// out like the real one. The posix backend of port_identity passes "/sys" and
// "/dev".
#pragma once

#include <string>
#include <vector>

#include "port_identity.h"

// The identity of tty NAME ("ttyUSB0"): from ROOT/class/tty/NAME/device up the
// device tree to the USB device, the one that carries idVendor and idProduct.
// Empty for a tty that is not on USB (a built-in UART) or not there. The
// latency timer is the tty's device's latency_timer (the FTDI kind of driver
// has one), none when absent or not a number from 0 to 255.
PortIdentity SysfsTtyIdentity(const std::string& sysfsRoot, const std::string& ttyName);

// The tty name of the character device MAJOR:MINOR ("ttyUSB0"), from
// ROOT/dev/char; empty for a device that is no registered tty (a
// pseudo-terminal).
std::string SysfsTtyName(const std::string& sysfsRoot, unsigned major, unsigned minor);

// Every tty with real hardware behind it and a node in DEVROOT: the USB serial
// devices, and the other ttys whose driver found a UART (placeholders such as
// an 8250 driver's unused ttyS ports have UART type 0 and are left out). A
// port with a DEVROOT/serial/by-path link is named by that link, which stays
// the same across reboots and replugs; the others by DEVROOT/NAME. Sorted by
// name.
std::vector<ListedPort> SysfsListPorts(const std::string& sysfsRoot, const std::string& devRoot);
