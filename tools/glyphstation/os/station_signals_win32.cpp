// Signals on Windows: Ctrl+C, Ctrl+Break, a closed window, a log-off and a
// shutdown reach the station through a console control handler. Windows
// stops no console program the way a POSIX shell does, and a resized window
// is seen by comparing its size.
#include <windows.h>

#include "station_signals.h"

namespace {
// The exit status the station ends with once asked to, 0 while it is not.
volatile LONG Interrupted = 0;

BOOL WINAPI OnControl(DWORD event) {
    LONG status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT           ? 130
                  : event == CTRL_CLOSE_EVENT                                  ? 129
                  : event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT ? 143
                                                                               : 0;
    if (status == 0) {
        return FALSE;
    }
    InterlockedCompareExchange(&Interrupted, status, 0);
    if (status != 130) {
        // The system ends the process as soon as this handler returns (and
        // a few seconds after the window closed in any case): the handler
        // waits, while the station stops its tools and writes their records;
        // the station's exit ends this wait.
        Sleep(10000);
    }
    return TRUE;
}
}  // namespace

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRequested() {
    return InterlockedCompareExchange(&Interrupted, 0, 0) != 0;
}

int InterruptExitStatus() {
    LONG status = InterlockedCompareExchange(&Interrupted, 0, 0);
    return status != 0 ? static_cast<int>(status) : 130;
}

bool TakeContinued() {
    return false;
}

bool TakeResized() {
    return false;
}
