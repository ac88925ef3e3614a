// A port number's name, the same on every system.
#include "port_device.h"

#include <cstdio>

void PortNumberName(int portNumber, char name[PORT_NAME_LENGTH]) {
    std::snprintf(name, PORT_NAME_LENGTH, "COM%d", portNumber);
}
