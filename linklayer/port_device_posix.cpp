// The device of a port number on POSIX systems: the variable COM<n> maps it,
// as a serial port has no number here; else the PC's n-th UART.
#include <cstdio>
#include <cstdlib>

#include "port_device.h"

bool PortNumberDevice(int portNumber, char* device, size_t size) {
    char variable[PORT_NAME_LENGTH];
    PortNumberName(portNumber, variable);
    const char* named = std::getenv(variable);
    int length = named != nullptr && named[0] != '\0' ? std::snprintf(device, size, "%s", named)
                                                      : std::snprintf(device, size, "/dev/ttyS%d", portNumber - 1);
    return length >= 0 && static_cast<size_t>(length) < size;
}
