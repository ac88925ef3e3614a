// Ctrl+C, Ctrl+Break and the console closing recorded on Windows, reported
// as the signal numbers POSIX would give them (SIGINT, SIGTERM).
#include <windows.h>

#include <csignal>

#include "stop_signal.h"

namespace {
volatile LONG StopSignal = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    LONG number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    InterlockedCompareExchange(&StopSignal, number, 0);
    // Handled: the board's loop sees the flag within one step and ends.
    return TRUE;
}
}  // namespace

bool InstallStopSignals() {
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

bool StopRequested() {
    return StopSignal != 0;
}

int StopSignalNumber() {
    return static_cast<int>(StopSignal);
}

// Waits on Windows poll the flag instead.
int StopWakeFd() {
    return -1;
}
