// A board_line.h backend that records instead of sending: no pty, no clock.
#include "scripted_line.h"

#include "board_line.h"

std::vector<std::string> LineEvents;

bool SendOnLine(const uint8_t* bytes, int n, const char* direction, bool inPieces) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string event = std::string(direction) + " ";
    for (int i = 0; i < n; ++i) {
        event.push_back(DIGITS[bytes[i] >> 4]);
        event.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    if (inPieces) {
        event += " (pieces)";
    }
    LineEvents.push_back(event);
    return true;
}

void AwaitFrameArrival(int64_t*, int64_t*, int) {}
