// Monotonic time for pacing the line and stamping the transcript; the
// platform's clock behind sim_clock_<platform>.cpp.
#pragma once

#include <cstdint>

constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr int64_t NS_PER_MS = 1000000;

// The monotonic clock in nanoseconds (CLOCK_MONOTONIC on POSIX).
int64_t MonotonicNs();
// Sleeps until an absolute deadline on that clock, so that a run of paced
// writes never drifts. Returns early once a stop signal has arrived.
void SleepUntilNs(int64_t deadlineNs);
