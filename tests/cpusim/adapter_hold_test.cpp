// The USB adapter's hold on the board's bytes, on made-up wire times: which
// bytes reach the tool when, for answers of the lengths the board sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapter_hold.h"
#include "sim_clock.h"

namespace {
constexpr int64_t US = 1000;
constexpr int64_t MS = NS_PER_MS;
constexpr int64_t BYTE_NS = 86806;  // one byte at 115200 baud

struct Handover {
    int bytes;
    int64_t atNs;
    bool operator==(const Handover& o) const { return bytes == o.bytes && atNs == o.atNs; }
};

void PrintTo(const Handover& h, std::ostream* os) {
    *os << h.bytes << " bytes at " << h.atNs << " ns";
}

// One burst: `count` bytes, the first leaving the wire at firstNs, the rest
// one byte time apart.
struct Burst {
    int64_t firstNs;
    int count;
    int64_t byteNs;
};

// Every handover of a run of bursts through an adapter whose timer started
// at 0, in order.
std::vector<Handover> Handovers(long latencyMs, const std::vector<Burst>& bursts) {
    AdapterHold hold;
    MakeAdapterHold(&hold, latencyMs, 0);
    std::vector<Handover> out;
    int held = 0;
    for (const Burst& burst : bursts) {
        for (int i = 0; i < burst.count; ++i) {
            int64_t wireNs = burst.firstNs + i * burst.byteNs;
            int64_t atNs = -1;
            int due = ReleaseDueBefore(&hold, wireNs, &atNs);
            if (due > 0) {
                out.push_back({due, atNs});
                held -= due;
            }
            ++held;
            if (HoldByte(&hold, wireNs)) {
                out.push_back({held, wireNs});
                held = 0;
            }
        }
        int64_t atNs = -1;
        int rest = ReleaseRest(&hold, &atNs);
        if (rest > 0) {
            out.push_back({rest, atNs});
            held -= rest;
        }
    }
    EXPECT_EQ(held, 0) << "bytes left in the adapter";
    return out;
}

TEST(AdapterHold, HandsOverFullPacketsAtOnceAndShortOnesAtTheTimersNextRunOut) {
    struct Case {
        const char* name;
        long latencyMs;
        std::vector<Burst> bursts;
        std::vector<Handover> expected;
    } cases[] = {
        {"an ACK waits for the run-out", 16, {{5 * MS, 8, BYTE_NS}}, {{8, 16 * MS}}},
        // Idle, the timer runs out at 16 and 32 with status packets only.
        {"idle run-outs move the timer on", 16, {{40 * MS, 8, BYTE_NS}}, {{8, 48 * MS}}},
        {"at 1 ms", 1, {{5 * MS + 100 * US, 8, BYTE_NS}}, {{8, 6 * MS}}},
        // 130 bytes: two full packets as their last bytes leave the wire,
        // the tail one timer after the second.
        {"a long frame",
         16,
         {{1 * MS, 130, BYTE_NS}},
         {{62, 1 * MS + 61 * BYTE_NS}, {62, 1 * MS + 123 * BYTE_NS}, {6, 1 * MS + 123 * BYTE_NS + 16 * MS}}},
        // The timer runs out while a slow answer comes in: what is held goes.
        {"a run-out inside a burst", 16, {{14 * MS, 3, 1 * MS}}, {{2, 16 * MS}, {1, 32 * MS}}},
        // The second ACK counts from the handover of the first.
        {"answer after answer", 2, {{0, 8, BYTE_NS}, {3 * MS, 8, BYTE_NS}}, {{8, 2 * MS}, {8, 4 * MS}}},
        {"a byte on a run-out goes after it", 16, {{16 * MS, 1, BYTE_NS}}, {{1, 32 * MS}}},
        {"exactly a packet", 16, {{0, 62, 0}}, {{62, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Handovers(c.latencyMs, c.bursts), c.expected);
    }
}
}  // namespace
