// The board's line on Windows: a serial port opened through the Win32
// communications API, named with --port, at 115200 baud 8N1 without flow
// control. Reads and writes wait in short steps (the port's timeouts) so
// that a stop is seen within one of them.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "board_port.h"
#include "line_settings_win32.h"
#include "sim_clock.h"
#include "stop_signal.h"

const char BOARD_PORT_INTRO[] =
    "Opens the serial\n"
    "port named with --port, one end of a null-modem pair whose other end the\n"
    "tools open, and answers WRITE and READ sessions one after another until\n"
    "Ctrl+C or until --sessions sessions have ended.\n";
const char BOARD_PORT_OPTIONS[] = "  --port COMn         the serial port the board answers on (required)\n";

namespace {
// Each wait on the port ends after this long, to look at the stop flag.
constexpr DWORD STEP_MS = 50;

struct ComPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    char name[64] = "";
};

ComPort Ports[MAX_BOARD_PORTS];
thread_local ComPort* Port = &Ports[0];

void Fail(const char* what) {
    std::fprintf(stderr, "cpusim: %s: %s: Windows error %lu\n", Port->name, what,
                 static_cast<unsigned long>(GetLastError()));
}

bool SetLine() {
    DCB line = LineSettings();
    return SetCommState(Port->handle, &line) != 0;
}

bool SetTimeouts() {
    // A read returns what is there at once, or waits up to STEP_MS for the
    // first byte; a write gives up after STEP_MS plus its line time.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = STEP_MS;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = STEP_MS;
    return SetCommTimeouts(Port->handle, &timeouts) != 0;
}

// Bytes written that the port has not yet put on the wire.
DWORD OutputQueued() {
    DWORD errors = 0;
    COMSTAT status;
    if (!ClearCommError(Port->handle, &errors, &status)) {
        return 0;
    }
    return status.cbOutQue;
}
}  // namespace

bool OpenBoardPort(const char* portName, const char* linkPath) {
    if (linkPath != nullptr) {
        std::fprintf(stderr,
                     "cpusim: --link is for the pseudo-terminal of POSIX systems; "
                     "name a serial port with --port\n");
        return false;
    }
    if (portName == nullptr) {
        std::fprintf(stderr,
                     "cpusim: name the serial port to answer on with --port, "
                     "e.g. --port COM5 (see --help)\n");
        return false;
    }
    std::snprintf(Port->name, sizeof Port->name, "%s", portName);
    // The device namespace names every port; a bare "COM12" would be taken
    // as a file in the current directory (only COM1 to COM9 resolve bare).
    char device[80];
    std::snprintf(device, sizeof device, "%s%s", std::strncmp(portName, "\\\\.\\", 4) == 0 ? "" : "\\\\.\\", portName);
    Port->handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Port->handle == INVALID_HANDLE_VALUE) {
        Fail("cannot open");
        return false;
    }
    if (!SetupComm(Port->handle, 4096, 4096) || !SetLine() || !SetTimeouts()) {
        Fail("cannot set up the line");
        CloseBoardPort();
        return false;
    }
    PurgeComm(Port->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

const char* BoardPortName() {
    return Port->name;
}

void CloseBoardPort() {
    if (Port->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(Port->handle);
        Port->handle = INVALID_HANDLE_VALUE;
    }
}

int ReadBoardPort(uint8_t* buffer, int capacity) {
    for (;;) {
        if (StopRequested()) {
            return 0;
        }
        DWORD got = 0;
        if (!ReadFile(Port->handle, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
            return StopRequested() ? 0 : -1;
        }
        if (got > 0) {
            return static_cast<int>(got);
        }
    }
}

bool WriteBoardPort(const uint8_t* bytes, int n) {
    while (n > 0) {
        if (StopRequested()) {
            return false;
        }
        DWORD put = 0;
        if (!WriteFile(Port->handle, bytes, static_cast<DWORD>(n), &put, nullptr)) {
            return false;
        }
        // A write that timed out took part or nothing: the rest goes next.
        bytes += put;
        n -= static_cast<int>(put);
    }
    return true;
}

int BytesNotYetWithTool() {
    return static_cast<int>(OutputQueued());
}

void UseBoardPort(int k) {
    Port = &Ports[k];
}

void* CurrentBoardPort() {
    return Port;
}

int WriteBoardPortNow(void* port, const uint8_t* bytes, int n) {
    // A COM port's write returns within its timeout with what it took.
    DWORD put = 0;
    if (!WriteFile(static_cast<ComPort*>(port)->handle, bytes, static_cast<DWORD>(n), &put, nullptr)) {
        return -1;
    }
    return static_cast<int>(put);
}
