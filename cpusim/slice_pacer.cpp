// The pacer's thread: each wake writes every slice that is due, on every
// board's line, then sleeps until the next one is.
#include "slice_pacer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// A frame's slot while its caller waits: taken while a PaceFrame call owns it, done once the pacer
// has written it all or given up; finished wakes only that caller.
struct Place {
    bool taken;
    bool done;
    bool ok;
    PacedFrame frame;
    int sent;
    std::condition_variable finished;
};

// One pacer a process; places are static and reused, nothing is allocated
// while frames go out.
struct Pacer {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    bool (*stopped)() = nullptr;
    long wakes = 0;
    Place places[MAX_PACED_BOARDS];
};

Pacer ThePacer;

// The "no wake needed" answer; as the largest int64_t it never wins the minimum taken over places
// in Run.
constexpr int64_t NOTHING_DUE = INT64_MAX;

void Finish(Place* place, bool ok) {
    place->done = true;
    place->ok = ok;
    place->finished.notify_one();
}

// Writes what of one frame is due by now; returns when its next slice is due
// (NOTHING_DUE once the frame has finished).
int64_t Advance(Place* place, int64_t now) {
    // Called with the lock held. Example: lineFreeNs 0, byteNs 1000, sliceBytes 3, count 5, now 1
    // ms. The first slice ends at 3000 ns and rounds up to 1 ms, so it is due; the last ends at
    // 5000 ns exactly, also due, so both are written on this wake.
    const PacedFrame& f = place->frame;
    while (place->sent < f.count) {
        int chunk = f.count - place->sent < f.sliceBytes ? f.count - place->sent : f.sliceBytes;
        int64_t lineNs = f.lineFreeNs + static_cast<int64_t>(place->sent + chunk) * f.byteNs;
        int64_t wakeNs = SliceWakeNs(lineNs, place->sent + chunk == f.count);
        if (wakeNs > now) {
            return wakeNs;
        }
        int put = f.writeNow(f.port, f.bytes + place->sent, chunk);
        if (put < 0) {
            Finish(place, false);
            return NOTHING_DUE;
        }
        place->sent += put;
        // Bytes already put stay counted; only the rest is retried.
        if (put < chunk) {
            // The tool's input queue is full: try again a millisecond on.
            return SliceWakeNs(now + 1, false);
        }
    }
    Finish(place, true);
    return NOTHING_DUE;
}

// Holds the lock except inside the waits, which release it so PaceFrame can claim a place and
// notify; a spurious wake only recomputes what is due.
void Run() {
    std::unique_lock<std::mutex> hold(ThePacer.lock);
    while (ThePacer.running) {
        ++ThePacer.wakes;
        // Read once a wake, so one stop fails every frame under way together.
        bool stop = ThePacer.stopped();
        int64_t now = MonotonicNs();
        int64_t next = NOTHING_DUE;
        for (Place& place : ThePacer.places) {
            if (!place.taken || place.done) {
                continue;
            }
            if (stop) {
                Finish(&place, false);
                continue;
            }
            int64_t due = Advance(&place, now);
            next = due < next ? due : next;
        }
        if (next == NOTHING_DUE) {
            ThePacer.wake.wait(hold);
        } else if (next > now) {
            ThePacer.wake.wait_for(hold, std::chrono::nanoseconds(next - now));
        }
    }
    // Reached once running is false: every frame still owned is failed so its caller returns.
    for (Place& place : ThePacer.places) {
        if (place.taken && !place.done) {
            Finish(&place, false);
        }
    }
}
}  // namespace

void StartSlicePacer(bool (*stopped)()) {
    std::lock_guard<std::mutex> hold(ThePacer.lock);
    ThePacer.running = true;
    ThePacer.stopped = stopped;
    ThePacer.thread = std::thread(Run);
}

// Returns at once when not running. join comes after the lock is released, since Run must retake
// it to leave its wait.
void StopSlicePacer() {
    {
        std::lock_guard<std::mutex> hold(ThePacer.lock);
        if (!ThePacer.running) {
            return;
        }
        ThePacer.running = false;
        ThePacer.wake.notify_one();
    }
    ThePacer.thread.join();
}

bool SlicePacerRunning() {
    std::lock_guard<std::mutex> hold(ThePacer.lock);
    return ThePacer.running;
}

long SlicePacerWakes() {
    std::lock_guard<std::mutex> hold(ThePacer.lock);
    return ThePacer.wakes;
}

bool PaceFrame(const PacedFrame& frame, int* sent, int64_t* lineEndNs) {
    *sent = 0;
    *lineEndNs = frame.lineFreeNs + static_cast<int64_t>(frame.count) * frame.byteNs;
    std::unique_lock<std::mutex> hold(ThePacer.lock);
    Place* place = nullptr;
    for (Place& p : ThePacer.places) {
        if (!p.taken) {
            place = &p;
            break;
        }
    }
    if (!ThePacer.running || place == nullptr) {
        return false;
    }
    place->taken = true;
    place->done = false;
    place->ok = false;
    place->frame = frame;
    place->sent = 0;
    ThePacer.wake.notify_one();
    // The predicate guards against spurious wakes; the lock is released while the pacer writes.
    place->finished.wait(hold, [place] { return place->done; });
    *sent = place->sent;
    bool ok = place->ok;
    // Freed only after sent and ok are read, so a new caller cannot overwrite them first.
    place->taken = false;
    return ok;
}
