// The board's monotonic clock on POSIX, and its sleep that a stop signal
// cuts short.
#include <cerrno>
#include <ctime>

#include "sim_clock.h"
#include "stop_signal.h"

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_SECOND + now.tv_nsec;
}

void SleepUntilNs(int64_t deadlineNs) {
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadlineNs / NS_PER_SECOND);
    deadline.tv_nsec = static_cast<long>(deadlineNs % NS_PER_SECOND);
    while (!StopRequested()) {
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        if (rc != EINTR) {
            return;
        }
    }
}
