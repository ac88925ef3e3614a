// The serial port through the Win32 communications API, synchronous: no
// overlapped I/O, no waiting on events. By default receiving is a busy poll;
// a poll that finds nothing gives up the rest of its time slice, so that
// tools for several boards on one PC share the processors. With the
// environment variable GLYPH_RECEIVE=wait (what a program running many tools
// sets) a poll that finds nothing waits in the driver for input instead. A
// call that fails because the device was removed reports the port gone.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_settings_win32.h"
#include "platform.h"
#include "port_device.h"
#include "removed_device_errors.h"

namespace {
HANDLE PortHandle = INVALID_HANDLE_VALUE;

// How long one wait for input lasts at most before the loop asks the driver
// again: what bounds noticing a device that is gone while nothing arrives.
constexpr DWORD WAIT_BOUND_MS = 100;

// True under GLYPH_RECEIVE=wait, set with the timeouts.
bool WaitForInput = false;
// Bytes that a wait took from the driver, Held[HeldStart, HeldEnd), handed
// out first by the next reads so that none is lost or reordered. As large as
// the longest frame: no wait asks for more.
constexpr int HELD_CAPACITY = 2048;
uint8_t Held[HELD_CAPACITY];
int HeldStart = 0;
int HeldEnd = 0;

bool ReceiveWaitRequested() {
    const char* receive = std::getenv("GLYPH_RECEIVE");
    return receive != nullptr && std::strcmp(receive, "wait") == 0;
}

// Waits in the driver until input is there, or WAIT_BOUND_MS, asking for
// the `needed` bytes that the frame must still bring at least. With the
// timeouts the wait sets, Windows returns with the first byte to arrive
// (documented for ReadIntervalTimeout and ReadTotalTimeoutMultiplier at
// MAXDWORD); Wine's serial read returns once all the bytes asked for have
// come, or at the bound. Asked for no more than the frame brings, both hand
// over every byte the frame needs without delay, and under Wine a long frame
// costs one wait instead of one per arrival (each wait there is two calls
// into its server). WaitCommEvent(EV_RXCHAR) returns at once under Wine
// without waiting, so a loop on it would spin. A read of no more than is
// queued returns at once on both.
int WaitForBytes(int needed) {
    DWORD got = 0;
    DWORD asked = static_cast<DWORD>(needed < 1 ? 1 : (needed > HELD_CAPACITY ? HELD_CAPACITY : needed));
    if (!ReadFile(PortHandle, Held, asked, &got, nullptr)) {
        return IsRemovedDeviceError(GetLastError()) ? PORT_GONE : 0;
    }
    HeldStart = 0;
    HeldEnd = static_cast<int>(got);
    return HeldEnd;
}
}  // namespace

bool PlatformOpenPort(int portNumber) {
    // The device namespace names every port; a bare "COM12" would be taken as
    // a file in the current directory (only COM1 to COM9 resolve bare).
    char name[32];
    if (!PortNumberDevice(portNumber, name, sizeof name)) {
        return false;
    }
    wchar_t device[40] = L"\\\\.\\";
    size_t at = wcslen(device);
    for (const char* c = name; *c != '\0'; ++c) {
        device[at++] = static_cast<wchar_t>(*c);  // ASCII: the same in UTF-16
    }
    device[at] = L'\0';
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
    DCB line = LineSettings();
    // Software flow control stays off; its limits and characters are still
    // given the values the tools have always set.
    line.XonLim = 2048;
    line.XoffLim = 512;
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
    HeldStart = HeldEnd = 0;
    return PurgeComm(PortHandle, PURGE_RXCLEAR) != 0;
}

void PlatformClosePort() {
    if (PortHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(PortHandle);
        PortHandle = INVALID_HANDLE_VALUE;
    }
}

int PlatformBytesWaiting(int needed) {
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
    const int waiting = HeldEnd - HeldStart + static_cast<int>(status.cbInQue);
    if (waiting > 0) {
        return waiting;
    }
    if (WaitForInput) {
        return WaitForBytes(needed);
    }
    // With nothing else ready to run this returns at once and the next poll
    // follows as before; otherwise another program runs first.
    SwitchToThread();
    return 0;
}

int PlatformReadPort(uint8_t* buffer, int count) {
    int taken = HeldEnd - HeldStart < count ? HeldEnd - HeldStart : count;
    if (taken > 0) {
        std::memcpy(buffer, Held + HeldStart, static_cast<size_t>(taken));
        HeldStart += taken;
    }
    if (taken == count) {
        return taken;
    }
    DWORD got = 0;
    if (!ReadFile(PortHandle, buffer + taken, static_cast<DWORD>(count - taken), &got, nullptr)) {
        if (taken > 0) {
            return taken;  // the held bytes; the next poll sees what went wrong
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
