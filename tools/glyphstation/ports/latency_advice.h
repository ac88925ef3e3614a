// What the station says about a USB adapter's latency timer: the adapter
// holds a short run of the board's bytes until its timer runs out, and the
// protocol waits for every answer, so a long timer costs every board time.
#pragma once

#include <string>

#include "port_identity.h"

// A timer up to this costs a board next to nothing.
constexpr int LATENCY_TIMER_FINE_MS = 2;

// True when the adapter's timer is known and above LATENCY_TIMER_FINE_MS.
bool LatencyTimerSlow(const PortIdentity& identity);
// Seconds a whole job (a write and both checks) loses to a timer of `ms`,
// as measured against the simulated adapter.
double LatencyTimerCostSeconds(int ms);
// The words said once for a slow adapter on the port `label`: what its timer
// costs each board and how to lower it on this system. No line end.
std::string LatencyTimerAdvice(const std::string& label, const PortIdentity& identity);
// The line under --list when a listed adapter's timer is slow, with its end.
std::string LatencyTimerFootnote();
