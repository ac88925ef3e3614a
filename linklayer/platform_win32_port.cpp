// The serial port through the Win32 communications API, synchronous and
// polled: no overlapped I/O, no waiting on events. A poll that finds nothing
// gives up the rest of its time slice, so that tools for several boards on
// one PC share the processors. A call that fails because the device was
// removed reports the port gone.
#include <windows.h>

#include <cstdio>

#include "platform.h"
#include "removed_device_errors.h"

namespace {
HANDLE PortHandle = INVALID_HANDLE_VALUE;
}

bool PlatformOpenPort(int portNumber) {
    // The device namespace names every port; a bare "COM12" would be taken as
    // a file in the current directory (only COM1 to COM9 resolve bare).
    wchar_t device[32];
    swprintf(device, sizeof device / sizeof device[0], L"\\\\.\\COM%d", portNumber);
    PortHandle = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    return PortHandle != INVALID_HANDLE_VALUE;
}

// Ports are numbers here: a path is taken as a port number, as it always was.
bool PlatformIsDevicePath(const char*) {
    return false;
}

bool PlatformOpenDevice(const char*) {
    return false;
}

// The message boxes carry their texts exactly, without a reason after them.
const char* PlatformPortFailureReason() {
    return "";
}

bool PlatformSizeQueues(int inputBytes, int outputBytes) {
    return SetupComm(PortHandle, static_cast<DWORD>(inputBytes), static_cast<DWORD>(outputBytes)) != 0;
}

bool PlatformSetLine() {
    // Built from zero: the port's current settings are not read first.
    DCB line;
    ZeroMemory(&line, sizeof line);
    line.DCBlength = sizeof line;
    line.BaudRate = 115200;
    line.fBinary = 1;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.XonLim = 2048;
    line.XoffLim = 512;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    return SetCommState(PortHandle, &line) != 0;
}

bool PlatformSetTimeouts() {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 5;
    timeouts.ReadTotalTimeoutConstant = 50;
    timeouts.WriteTotalTimeoutMultiplier = 5;
    timeouts.WriteTotalTimeoutConstant = 50;
    return SetCommTimeouts(PortHandle, &timeouts) != 0;
}

bool PlatformSetEventMask() {
    return SetCommMask(PortHandle, EV_TXEMPTY) != 0;
}

bool PlatformPurgeInput() {
    return PurgeComm(PortHandle, PURGE_RXCLEAR) != 0;
}

void PlatformClosePort() {
    if (PortHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(PortHandle);
        PortHandle = INVALID_HANDLE_VALUE;
    }
}

int PlatformBytesWaiting() {
    DWORD errors = 0;
    COMSTAT status;
    // A failed query leaves the count undefined: take it as none waiting,
    // unless it failed because the device is gone.
    if (!ClearCommError(PortHandle, &errors, &status)) {
        if (IsRemovedDeviceError(GetLastError())) {
            return PORT_GONE;
        }
        SwitchToThread();
        return 0;
    }
    if (status.cbInQue == 0) {
        // With nothing else ready to run this returns at once and the next
        // poll follows as before; otherwise another program runs first.
        SwitchToThread();
        return 0;
    }
    return static_cast<int>(status.cbInQue);
}

int PlatformReadPort(uint8_t* buffer, int count) {
    DWORD got = 0;
    if (!ReadFile(PortHandle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
        return IsRemovedDeviceError(GetLastError()) ? PORT_GONE : -1;
    }
    return static_cast<int>(got);
}

int PlatformWritePort(const uint8_t* bytes, int count) {
    // One call; a failed or timed-out write shows as fewer bytes written.
    DWORD written = 0;
    if (!WriteFile(PortHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        return 0;
    }
    return static_cast<int>(written);
}
