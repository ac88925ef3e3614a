// Transcript lines: direction, times, length, hex; long runs split over
// lines of TRANSCRIPT_MAX_BYTES.
#include "transcript.h"

#include <cstdio>

#include "sim_clock.h"

namespace {
// A time as "<sec>.<usec>" with six decimals.
void FormatSecUsec(int64_t ns, char* out, int capacity) {
    // Division truncates, and the remainder's nanoseconds divided by 1000 drop the sub-microsecond
    // digits; %06ld pads the result, so a time 5000 ns past a whole second prints its fraction as
    // .000005.
    long long seconds = static_cast<long long>(ns / NS_PER_SECOND);
    long micros = static_cast<long>((ns % NS_PER_SECOND) / 1000);
    std::snprintf(out, static_cast<size_t>(capacity), "%lld.%06ld", seconds, micros);
}
}  // namespace

int FormatTranscriptLine(Transcript* transcript, const char* direction, int64_t firstNs, int64_t lastNs,
                         const uint8_t* raw, int n) {
    static const char HEX[] = "0123456789abcdef";
    char first[32];
    char last[32];
    FormatSecUsec(firstNs, first, sizeof first);
    FormatSecUsec(lastNs, last, sizeof last);
    char* line = transcript->line;
    // The hex loop below writes without bounds checks, so n must be at most TRANSCRIPT_MAX_BYTES;
    // 2n hex digits plus the newline then fit in the 2 * TRANSCRIPT_MAX_BYTES + 2 part of the
    // buffer.
    int length = std::snprintf(line, sizeof transcript->line, "%s first=%s last=%s raw=%d ", direction, first, last, n);
    for (int i = 0; i < n; ++i) {
        line[length++] = HEX[raw[i] >> 4];
        line[length++] = HEX[raw[i] & 0x0F];
    }
    // No NUL follows the newline, so the returned length is the only way to know where the line
    // ends.
    line[length++] = '\n';
    return length;
}

void LogTranscript(Transcript* transcript, const char* direction, int64_t firstNs, int64_t lastNs, const uint8_t* raw,
                   int n) {
    if (transcript->file == -1) {
        return;
    }
    // The do-while still writes one line when n is 0. For n = 20000, it writes lines of 8192, 8192
    // and 3616 bytes, each with the same times.
    do {
        int part = n < TRANSCRIPT_MAX_BYTES ? n : TRANSCRIPT_MAX_BYTES;
        WriteTranscriptLine(transcript, FormatTranscriptLine(transcript, direction, firstNs, lastNs, raw, part));
        raw += part;
        n -= part;
    } while (n > 0);
}
