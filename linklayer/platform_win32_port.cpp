// The serial port through the Win32 communications API, synchronous: no
// overlapped I/O, no waiting on events. By default receiving is a busy poll;
// a poll that finds nothing gives up the rest of its time slice, so that
// tools for several boards on one PC share the processors. With the
// environment variable GLYPH_RECEIVE=wait (what a program running many tools
// sets) a poll that finds nothing waits in the driver for the next byte
// instead. A call that fails because the device was removed reports the
// port gone.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "removed_device_errors.h"

namespace {
HANDLE PortHandle = INVALID_HANDLE_VALUE;

// How long one wait for input lasts at most before the loop asks the driver
// again: what bounds noticing a device that is gone while nothing arrives.
constexpr DWORD WAIT_BOUND_MS = 100;

// True under GLYPH_RECEIVE=wait, set with the timeouts.
bool WaitForInput = false;
// The byte that a wait took from the driver, handed out first by the next
// read so that no byte is lost or reordered.
bool HeldByteThere = false;
uint8_t HeldByte = 0;

bool ReceiveWaitRequested() {
    const char* receive = std::getenv("GLYPH_RECEIVE");
    return receive != nullptr && std::strcmp(receive, "wait") == 0;
}

// Waits in the driver until one byte is there, or WAIT_BOUND_MS. The
// timeouts that the wait sets make ReadFile return with the first byte to
// arrive (documented for ReadIntervalTimeout and ReadTotalTimeoutMultiplier
// at MAXDWORD). One byte is asked for, not a chunk: Wine's serial reads hold
// a read of more bytes than are queued until the whole bound has passed,
// while a read of one byte returns as it arrives; WaitCommEvent(EV_RXCHAR)
// returns at once there without waiting, so a loop on it would spin. A read
// of no more than is queued returns at once on both.
int WaitForByte() {
    DWORD got = 0;
    if (!ReadFile(PortHandle, &HeldByte, 1, &got, nullptr)) {
        return IsRemovedDeviceError(GetLastError()) ? PORT_GONE : 0;
    }
    HeldByteThere = got == 1;
    return HeldByteThere ? 1 : 0;
}
}  // namespace

bool PlatformOpenPort(int portNumber) {
    // The device namespace names every port; a bare "COM12" would be taken as
    // a file in the current directory (only COM1 to COM9 resolve bare).
    wchar_t device[32];
    swprintf(device, sizeof device / sizeof device[0], L"\\\\.\\COM%d", portNumber);
    PortHandle =
        CreateFileW(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    WaitForInput = ReceiveWaitRequested();
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 5;
    timeouts.ReadTotalTimeoutConstant = 50;
    if (WaitForInput) {
        // A read returns at once with what is queued, else with the first
        // byte to arrive, else empty after the bound.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = WAIT_BOUND_MS;
    }
    timeouts.WriteTotalTimeoutMultiplier = 5;
    timeouts.WriteTotalTimeoutConstant = 50;
    return SetCommTimeouts(PortHandle, &timeouts) != 0;
}

bool PlatformSetEventMask() {
    return SetCommMask(PortHandle, EV_TXEMPTY) != 0;
}

bool PlatformPurgeInput() {
    HeldByteThere = false;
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
        status.cbInQue = 0;
    }
    const int queued = static_cast<int>(status.cbInQue);
    if (HeldByteThere) {
        return 1 + queued;
    }
    if (queued > 0) {
        return queued;
    }
    if (WaitForInput) {
        return WaitForByte();
    }
    // With nothing else ready to run this returns at once and the next poll
    // follows as before; otherwise another program runs first.
    SwitchToThread();
    return 0;
}

int PlatformReadPort(uint8_t* buffer, int count) {
    int taken = 0;
    if (HeldByteThere && count > 0) {
        buffer[0] = HeldByte;
        HeldByteThere = false;
        taken = 1;
        if (count == 1) {
            return 1;
        }
    }
    DWORD got = 0;
    if (!ReadFile(PortHandle, buffer + taken, static_cast<DWORD>(count - taken), &got, nullptr)) {
        if (taken > 0) {
            return taken;  // the held byte; the next poll sees what went wrong
        }
        return IsRemovedDeviceError(GetLastError()) ? PORT_GONE : -1;
    }
    return taken + static_cast<int>(got);
}

int PlatformWritePort(const uint8_t* bytes, int count) {
    // One call; a failed or timed-out write shows as fewer bytes written.
    DWORD written = 0;
    if (!WriteFile(PortHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        return 0;
    }
    return static_cast<int>(written);
}
