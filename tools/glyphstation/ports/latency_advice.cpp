// The latency timer's cost and the advice for a slow one; the remedy itself
// is the system's (port_identity's LatencyTimerRemedy).
#include "latency_advice.h"

#include <cstdio>

namespace {
// The whole job's loss per millisecond of timer, from the benchmark of the
// simulated adapter (bench/RESULTS.md, "USB adapter latency timer": at 16 ms
// the answers waited 2.6 s in the adapter and the job took 3.7 s longer):
// about 255 answers, most waiting for nearly the whole timer.
constexpr double COST_SECONDS_PER_MS = 0.2;
}  // namespace

bool LatencyTimerSlow(const PortIdentity& identity) {
    return identity.latencyMs && *identity.latencyMs > LATENCY_TIMER_FINE_MS;
}

double LatencyTimerCostSeconds(int ms) {
    return ms > 0 ? ms * COST_SECONDS_PER_MS : 0;
}

std::string LatencyTimerAdvice(const std::string& label, const PortIdentity& identity) {
    int ms = identity.latencyMs.value_or(0);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: the USB adapter%s%s holds the board's answers back for up to %d ms (its latency timer), "
                  "which costs each board about %.0f s. ",
                  label.c_str(), identity.serial.empty() ? "" : " ", identity.serial.c_str(), ms,
                  LatencyTimerCostSeconds(ms));
    return text + std::string(LatencyTimerRemedy());
}

std::string LatencyTimerFootnote() {
    char text[96];
    std::snprintf(text, sizeof text, "A latency timer above %d ms slows every board. ", LATENCY_TIMER_FINE_MS);
    return text + std::string(LatencyTimerRemedy()) + "\n";
}
