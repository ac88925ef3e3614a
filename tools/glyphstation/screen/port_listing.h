// The text of `glyphstation --list`: every serial port the system knows with
// its identity, or, for ports given on the command line, whether each is there
// and what it is. Formatting is kept apart from the asking, so it is tested
// with made-up ports.
#pragma once

#include <string>
#include <vector>

#include "port_identity.h"
#include "station_options.h"

// "usb 0403:6001 serial A12345 at 1-1.2:1.0, latency timer 16 ms, FTDI
// FT232R USB UART", or "not USB" for an empty identity. A field the device
// lacks is left out ("no serial" for the serial number).
std::string DescribeIdentity(const PortIdentity& identity);

// One line per port, names padded to one width; the device in parentheses
// when the name does not already say it. Ends with "no USB serial device
// found" when none of the ports is one, and with the latency timer's advice
// when an adapter's timer is slow (as ListPortsText does).
std::string PortListText(const std::vector<ListedPort>& ports);

// What --list prints: PortListText of every port the system knows when no
// port is given; else one line per given port: its label, the device the
// tools open, "present" or "absent", and the identity of a present one.
std::string ListPortsText(const std::vector<PortSpec>& ports);
