// What a full-speed USB serial adapter does to the board's bytes on their way
// to the PC: its chip hands them over in USB packets of 64 bytes, 2 of them
// status, so at most 62 data bytes each, and holds a shorter packet back
// until its latency timer runs out. The timer counts from the last packet
// handed over; an idle chip hands over a status-only packet each time it
// runs out, so a short answer waits for the next of those ticks.
#pragma once

#include <cstdint>

// Data bytes in one packet: the chip hands over at once when this many wait.
constexpr int ADAPTER_PACKET_BYTES = 62;

struct AdapterHold {
    int64_t latencyNs;       // 0: no adapter, bytes pass as they leave the wire
    int64_t lastHandoverNs;  // the timer counts from here
    int held;                // bytes in the chip, not yet handed over
};

// An adapter with a timer of latencyMs (0: none) whose timer starts at nowNs.
void MakeAdapterHold(AdapterHold* hold, long latencyMs, int64_t nowNs);
// Before a byte that leaves the wire at wireNs: how many held bytes the timer
// released meanwhile (0 when none), and *atNs when.
int ReleaseDueBefore(AdapterHold* hold, int64_t wireNs, int64_t* atNs);
// The byte that left the wire at wireNs goes into the chip; true when it
// filled a packet, which is then handed over at wireNs with the bytes held
// before it.
bool HoldByte(AdapterHold* hold, int64_t wireNs);
// After the last byte of a send: how many bytes are still held, and *atNs
// when the timer hands them over.
int ReleaseRest(AdapterHold* hold, int64_t* atNs);
