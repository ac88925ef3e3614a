// The device of a port number on Windows: the system names it COM<n>.
#include <cstdio>

#include "port_device.h"

bool PortNumberDevice(int portNumber, char* device, size_t size) {
    char name[PORT_NAME_LENGTH];
    PortNumberName(portNumber, name);
    int length = std::snprintf(device, size, "%s", name);
    return length >= 0 && static_cast<size_t>(length) < size;
}
