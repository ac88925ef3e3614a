// The board's monotonic clock on Windows (the performance counter), and its
// sleep in short steps that a stop cuts short.
#include <windows.h>

#include "sim_clock.h"
#include "stop_signal.h"

int64_t MonotonicNs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    int64_t seconds = now.QuadPart / frequency.QuadPart;
    int64_t rest = now.QuadPart % frequency.QuadPart;
    return seconds * NS_PER_SECOND + rest * NS_PER_SECOND / frequency.QuadPart;
}

void SleepUntilNs(int64_t deadlineNs) {
    for (;;) {
        int64_t left = deadlineNs - MonotonicNs();
        if (left <= 0 || StopRequested()) {
            return;
        }
        // Whole milliseconds are slept, at most 20 at a time so a stop is
        // seen soon; the last fraction is given up slice by slice.
        if (left >= NS_PER_MS) {
            int64_t ms = left / NS_PER_MS;
            Sleep(static_cast<DWORD>(ms < 20 ? ms : 20));
        } else {
            SwitchToThread();
        }
    }
}
