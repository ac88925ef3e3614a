// The line as both ends of a link set it on Windows (the tools and the
// simulated board), as a DCB built from zero: the port's current settings
// are not read first.
#pragma once

#include <windows.h>

// 115200 baud, 8 data bits, no parity, one stop bit, raw bytes, no flow
// control of any kind, DTR and RTS on.
inline DCB LineSettings() {
    DCB line;
    ZeroMemory(&line, sizeof line);
    line.DCBlength = sizeof line;
    line.BaudRate = 115200;
    line.fBinary = 1;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    return line;
}
