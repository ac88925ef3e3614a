// Paced writes and noisy reads over the board's port, and the line's clock
// for frames that came in.
#include "paced_line.h"

#include "board_port.h"
#include "line_noise.h"
#include "sim_clock.h"
#include "slice_pacer.h"
#include "stop_signal.h"

void MakePacedLine(PacedLine* line, long baud, long sliceBytes, long pieceBytes, long piecePauseMs,
                   long adapterLatencyMs) {
    line->byteNs = baud > 0 ? 10 * NS_PER_SECOND / baud : 0;
    long bytesPerMs = baud / 10 / 1000;
    line->sliceBytes =
        sliceBytes > 0 ? static_cast<int>(sliceBytes) : (bytesPerMs > 1 ? static_cast<int>(bytesPerMs) : 1);
    line->pieceBytes = pieceBytes > 0 ? static_cast<int>(pieceBytes) : PIECE_BYTES;
    line->piecePauseNs = piecePauseMs * NS_PER_MS;
    line->sendFreeAtNs = 0;
    line->receiveFreeAtNs = 0;
    MakeAdapterHold(&line->adapter, adapterLatencyMs, MonotonicNs());
    line->adapterHeldNs = 0;
}

namespace {
// The adapter hands bytes to the tool: at their time, not before.
bool HandOver(const uint8_t* bytes, int n, int64_t atNs) {
    if (atNs > MonotonicNs()) {
        SleepUntilNs(atNs);
    }
    return !StopRequested() && WriteBoardPort(bytes, n);
}

// A send through the adapter: each byte leaves the wire at the line's pace
// (at once when unpaced), and reaches the tool when the adapter hands over
// the packet it is in. Returns at the last handover; the board waits for the
// tool's answer to it anyway.
bool SendThroughAdapter(PacedLine* line, const uint8_t* out, int count, bool inPieces, int64_t cursor, int* sent) {
    AdapterHold* adapter = &line->adapter;
    int handed = 0;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (inPieces && i > 0 && i % line->pieceBytes == 0) {
            cursor += line->piecePauseNs;
        }
        cursor += line->byteNs;  // when this byte has left the wire
        int64_t atNs = 0;
        int due = ReleaseDueBefore(adapter, cursor, &atNs);
        if (due > 0) {
            ok = HandOver(out + handed, due, atNs);
            handed += ok ? due : 0;
        }
        if (ok && HoldByte(adapter, cursor)) {
            ok = HandOver(out + handed, i + 1 - handed, cursor);
            handed = ok ? i + 1 : handed;
        }
    }
    int64_t atNs = 0;
    int rest = ok ? ReleaseRest(adapter, &atNs) : 0;
    if (rest > 0) {
        ok = HandOver(out + handed, rest, atNs);
        handed += ok ? rest : 0;
        // The answer's last byte waited this long in the adapter: the cost
        // of the timer alone, whatever the machine's load added.
        line->adapterHeldNs += atNs - cursor;
    }
    line->sendFreeAtNs = cursor;
    *sent = handed;
    return ok;
}
}  // namespace

bool SendPaced(PacedLine* line, const uint8_t* bytes, int n, bool inPieces, LineWrite* written) {
    const uint8_t* out = bytes;
    int count = n;
    if (NoiseOnBoardToTool()) {
        int events = 0;
        count = AddBoardToToolNoise(bytes, n, line->noisySend, sizeof line->noisySend, &events);
        out = line->noisySend;
    }
    int64_t now = MonotonicNs();
    int64_t cursor = now > line->sendFreeAtNs ? now : line->sendFreeAtNs;
    int64_t firstNs = cursor;
    if (line->adapter.latencyNs > 0) {
        int sent = 0;
        bool ok = SendThroughAdapter(line, out, count, inPieces, cursor, &sent);
        *written = LineWrite{out, sent, firstNs, MonotonicNs()};
        return ok;
    }
    if (!inPieces && line->byteNs > 0 && SlicePacerRunning()) {
        int sent = 0;
        PacedFrame frame{WriteBoardPortNow, CurrentBoardPort(), out, count, cursor, line->byteNs, line->sliceBytes};
        bool ok = PaceFrame(frame, &sent, &line->sendFreeAtNs);
        *written = LineWrite{out, sent, firstNs, MonotonicNs()};
        return ok;
    }
    int chunkLimit = inPieces ? line->pieceBytes : (line->byteNs > 0 ? line->sliceBytes : count);
    int sent = 0;
    bool ok = true;
    while (ok && sent < count) {
        int chunk = count - sent < chunkLimit ? count - sent : chunkLimit;
        if (inPieces && sent > 0) {
            int64_t pauseEnd = MonotonicNs() + line->piecePauseNs;
            cursor = cursor > pauseEnd ? cursor : pauseEnd;
        }
        // A slice is written when its last byte would have left the wire.
        cursor += chunk * line->byteNs;
        // Boards in processes of their own share the timer's grid too.
        int64_t wakeNs = inPieces ? cursor : SliceWakeNs(cursor, sent + chunk >= count);
        if (wakeNs > MonotonicNs()) {
            SleepUntilNs(wakeNs);
        }
        ok = !StopRequested() && WriteBoardPort(out + sent, chunk);
        if (ok) {
            sent += chunk;
        }
    }
    line->sendFreeAtNs = cursor;
    *written = LineWrite{out, sent, firstNs, MonotonicNs()};
    return ok;
}

int ReceiveFromLine(PacedLine* line, uint8_t* buffer, int capacity, int64_t* arrivalNs) {
    bool noisy = NoiseOnToolToBoard();
    // Noise may insert a byte for every byte read.
    uint8_t* target = noisy ? line->cleanReceive : buffer;
    int limit = capacity;
    if (noisy) {
        limit = capacity / 2 < LINE_SEND_CAPACITY ? capacity / 2 : LINE_SEND_CAPACITY;
    }
    int got = ReadBoardPort(target, limit);
    if (got <= 0) {
        return got;
    }
    *arrivalNs = MonotonicNs();
    if (!noisy) {
        return got;
    }
    int events = 0;
    return AddToolToBoardNoise(line->cleanReceive, got, buffer, capacity, &events);
}

void AwaitFrameArrival(PacedLine* line, int64_t* firstNs, int64_t* lastNs, int rawLength) {
    // At a line rate the first byte comes no sooner than one byte time after
    // the frame before, the last rawLength - 1 byte times after the first.
    int64_t byteNs = line->byteNs;
    if (byteNs > 0 && rawLength >= 1) {
        if (*firstNs < line->receiveFreeAtNs + byteNs) {
            *firstNs = line->receiveFreeAtNs + byteNs;
        }
        int64_t due = *firstNs + (rawLength - 1) * byteNs;
        if (*lastNs < due) {
            *lastNs = due;
        }
        line->receiveFreeAtNs = *lastNs;
    }
    // The frame is only there once its last byte would be.
    if (*lastNs > MonotonicNs()) {
        SleepUntilNs(*lastNs);
    }
}

void WaitForToolToRead() {
    // Generous: on a busy machine a tool may wait seconds for its turn, and a
    // board that hangs up before its last answer was read fails that tool's
    // run. A tool that reads promptly ends the wait at once.
    constexpr int64_t LIMIT_NS = 10 * NS_PER_SECOND;
    constexpr int64_t STEP_NS = 2 * NS_PER_MS;
    int64_t deadlineNs = MonotonicNs() + LIMIT_NS;
    int quietChecks = 0;
    while (quietChecks < 2 && MonotonicNs() < deadlineNs && !StopRequested()) {
        quietChecks = BytesNotYetWithTool() > 0 ? 0 : quietChecks + 1;
        SleepUntilNs(MonotonicNs() + STEP_NS);
    }
}
