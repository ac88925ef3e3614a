// The adapter's rule: a full packet goes at once, a short one at the timer's
// next run-out, the timer restarting with every packet, status-only included.
#include "adapter_hold.h"

#include "sim_clock.h"

void MakeAdapterHold(AdapterHold* hold, long latencyMs, int64_t nowNs) {
    hold->latencyNs = latencyMs > 0 ? latencyMs * NS_PER_MS : 0;
    hold->lastHandoverNs = nowNs;
    hold->held = 0;
}

int ReleaseDueBefore(AdapterHold* hold, int64_t wireNs, int64_t* atNs) {
    const int64_t latency = hold->latencyNs;
    if (latency == 0 || hold->lastHandoverNs + latency > wireNs) {
        return 0;
    }
    // The first run-out hands over what is held; the ones after it, up to
    // wireNs, only status packets: the timer then counts from the last.
    int released = hold->held;
    *atNs = hold->lastHandoverNs + latency;
    hold->lastHandoverNs += (wireNs - hold->lastHandoverNs) / latency * latency;
    hold->held = 0;
    return released;
}

bool HoldByte(AdapterHold* hold, int64_t wireNs) {
    if (++hold->held < ADAPTER_PACKET_BYTES) {
        return false;
    }
    hold->held = 0;
    hold->lastHandoverNs = wireNs;
    return true;
}

int ReleaseRest(AdapterHold* hold, int64_t* atNs) {
    int released = hold->held;
    if (released == 0) {
        return 0;
    }
    hold->lastHandoverNs += hold->latencyNs;
    *atNs = hold->lastHandoverNs;
    hold->held = 0;
    return released;
}
