// The pacer that writes the paced slices of several boards of one process:
// never a byte before its line time, a frame's last slice at its own time,
// the boards' slices of one millisecond on one wake, and one board's full
// or failed line never holding back another's.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sim_clock.h"
#include "slice_pacer.h"

namespace {

TEST(SliceWake, InsideAFrameOnTheNextWholeMillisecondAndTheLastAtItsTime) {
    struct Case {
        int64_t lineNs;
        bool last;
        int64_t wakeNs;
    };
    const Case cases[] = {
        {5 * NS_PER_MS, false, 5 * NS_PER_MS},   // on the grid already
        {5 * NS_PER_MS + 1, false, 6 * NS_PER_MS},
        {5 * NS_PER_MS + 999999, false, 6 * NS_PER_MS},
        {5 * NS_PER_MS + 1, true, 5 * NS_PER_MS + 1},
        {0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliceWakeNs(c.lineNs, c.last), c.wakeNs) << c.lineNs << (c.last ? " last" : "");
    }
}

// A board's line as the pacer sees it: every write stamped, the bytes kept;
// it can be made full (takes nothing) or failed.
struct FakeLine {
    std::mutex lock;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> writeNs;  // when each write was made
    std::vector<int> writeEnds;    // bytes held after it
    std::atomic<bool> full{false};
    std::atomic<int> failAfter{-1};  // fails once it holds this many bytes

    static int WriteNow(void* port, const uint8_t* data, int n) {
        FakeLine* line = static_cast<FakeLine*>(port);
        std::lock_guard<std::mutex> hold(line->lock);
        if (line->failAfter >= 0 && static_cast<int>(line->bytes.size()) >= line->failAfter) {
            return -1;
        }
        if (line->full) {
            return 0;
        }
        line->bytes.insert(line->bytes.end(), data, data + n);
        line->writeNs.push_back(MonotonicNs());
        line->writeEnds.push_back(static_cast<int>(line->bytes.size()));
        return n;
    }
};

std::atomic<bool> Stopped{false};
bool IsStopped() {
    return Stopped;
}

class SlicePacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Stopped = false;
        StartSlicePacer(IsStopped);
    }
    void TearDown() override { StopSlicePacer(); }
};

constexpr int64_t BYTE_NS = 87000;  // 115200 baud
constexpr int SLICE = 11;

std::vector<uint8_t> Frame(int n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (int i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i);
    }
    return bytes;
}

struct Outcome {
    bool ok;
    int sent;
    int64_t lineEndNs;
};

Outcome Pace(FakeLine* line, const std::vector<uint8_t>& bytes, int64_t lineFreeNs) {
    Outcome out{};
    PacedFrame frame{FakeLine::WriteNow, line, bytes.data(), static_cast<int>(bytes.size()), lineFreeNs, BYTE_NS,
                     SLICE};
    out.ok = PaceFrame(frame, &out.sent, &out.lineEndNs);
    return out;
}

TEST_F(SlicePacerTest, TwoBoardsFramesGoOutWholeNeverEarlyAndEndAtTheirLineTime) {
    FakeLine a, b;
    const std::vector<uint8_t> frameA = Frame(300, 1), frameB = Frame(257, 7);
    const int64_t startA = MonotonicNs(), startB = startA + 333333;
    Outcome outB{};
    std::thread other([&] { outB = Pace(&b, frameB, startB); });
    Outcome outA = Pace(&a, frameA, startA);
    other.join();
    struct Board {
        const char* name;
        FakeLine* line;
        const std::vector<uint8_t>* frame;
        int64_t start;
        Outcome out;
    };
    for (const Board& board : {Board{"a", &a, &frameA, startA, outA}, Board{"b", &b, &frameB, startB, outB}}) {
        SCOPED_TRACE(board.name);
        EXPECT_TRUE(board.out.ok);
        EXPECT_EQ(board.out.sent, static_cast<int>(board.frame->size()));
        EXPECT_EQ(board.out.lineEndNs, board.start + static_cast<int64_t>(board.frame->size()) * BYTE_NS);
        EXPECT_EQ(board.line->bytes, *board.frame);
        for (size_t w = 0; w < board.line->writeNs.size(); ++w) {
            // Every byte of a write had left the wire when it was made.
            EXPECT_GE(board.line->writeNs[w], board.start + board.line->writeEnds[w] * BYTE_NS) << "write " << w;
            EXPECT_LE(board.line->writeEnds[w] - (w > 0 ? board.line->writeEnds[w - 1] : 0), SLICE) << "write " << w;
        }
    }
}

// Two boards in step: their slices of a millisecond go out on one wake, so
// the pacer wakes about once a slice, not once a slice for each board.
TEST_F(SlicePacerTest, BoardsInStepShareTheWakes) {
    FakeLine a, b;
    const std::vector<uint8_t> frame = Frame(40 * SLICE, 3);
    const int64_t start = MonotonicNs();
    const long before = SlicePacerWakes();
    std::thread other([&] { Pace(&b, frame, start); });
    Outcome out = Pace(&a, frame, start);
    other.join();
    EXPECT_TRUE(out.ok);
    const long wakes = SlicePacerWakes() - before;
    EXPECT_GT(wakes, 0);
    EXPECT_LE(wakes, 40 + 10) << "40 slices each, in step";
    EXPECT_EQ(a.bytes, frame);
    EXPECT_EQ(b.bytes, frame);
}

TEST_F(SlicePacerTest, AFullLineHoldsBackOnlyItsOwnBoard) {
    FakeLine stuck, free;
    stuck.full = true;
    const std::vector<uint8_t> frame = Frame(100, 9);
    Outcome outStuck{};
    std::thread held([&] { outStuck = Pace(&stuck, frame, MonotonicNs()); });
    Outcome outFree = Pace(&free, frame, MonotonicNs());
    EXPECT_TRUE(outFree.ok);
    EXPECT_EQ(free.bytes, frame);
    {
        std::lock_guard<std::mutex> hold(stuck.lock);
        EXPECT_TRUE(stuck.bytes.empty());
    }
    stuck.full = false;  // the tool reads again
    held.join();
    EXPECT_TRUE(outStuck.ok);
    EXPECT_EQ(stuck.bytes, frame);
}

TEST_F(SlicePacerTest, AFailedLineEndsItsFrameWithWhatWentOut) {
    FakeLine line;
    line.failAfter = 2 * SLICE;
    Outcome out = Pace(&line, Frame(100, 5), MonotonicNs());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.sent, 2 * SLICE);
}

TEST_F(SlicePacerTest, AStopEndsTheFramesUnderWay) {
    FakeLine line;
    line.full = true;
    Outcome out{};
    std::thread held([&] { out = Pace(&line, Frame(100, 5), MonotonicNs()); });
    Stopped = true;
    held.join();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.sent, 0);
}

TEST(SlicePacer, RefusesAFrameWhenNotRunning) {
    FakeLine line;
    EXPECT_FALSE(SlicePacerRunning());
    Outcome out = Pace(&line, Frame(10, 1), MonotonicNs());
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(line.bytes.empty());
}

}  // namespace
