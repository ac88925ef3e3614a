// Line stuffing for the board's answers, needless escapes on request.
#include "line_stuffing.h"

#include <cstring>

#include "frame_codec.h"

int StuffForLine(const uint8_t* frame, int n, uint8_t* out, int capacity, int alsoEscape) {
    int s = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = frame[i];
        bool inside = i != 0 && i != n - 1;
        uint8_t escaped = b ^ ESCAPE_XOR;
        // An extra escape must not itself put a flag (or an escape) on the line.
        bool extra = i <= alsoEscape && escaped != FLAG_BYTE && escaped != ESCAPE_BYTE;
        bool escape = inside && (b == FLAG_BYTE || b == ESCAPE_BYTE || extra);
        if (s + (escape ? 2 : 1) > capacity) {
            return 0;
        }
        if (escape) {
            out[s++] = ESCAPE_BYTE;
            out[s++] = escaped;
        } else {
            out[s++] = b;
        }
    }
    return s;
}
