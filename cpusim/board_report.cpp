// Frames in words for the board's verbose report.
#include "board_report.h"

#include <cstdarg>
#include <cstdio>

#include "frame_codec.h"

namespace {
constexpr int NAME_FIELD = 12;

bool Verbose = false;
char Description[160];
}  // namespace

void SetVerbose(bool verbose) {
    Verbose = verbose;
}

void Note(const char* format, ...) {
    if (!Verbose) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::fputs("cpusim: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void CopyText(char* out, const uint8_t* field, int width) {
    int i = 0;
    for (; i < width && field[i] != 0x00; ++i) {
        out[i] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
    }
    out[i] = '\0';
}

const char* DescribeFrame(const uint8_t* frame, int n) {
    uint16_t command = GetFrameCommand(frame);
    uint16_t block = GetBlockNumber(frame);
    char text[64];
    switch (command) {
        case CMD_READ:
        case CMD_WRITE:
            CopyText(text, frame + 3, n >= 16 ? NAME_FIELD : 0);
            std::snprintf(Description, sizeof Description, "%s \"%s\" (%d bytes)",
                          command == CMD_READ ? "READ" : "WRITE", text, n);
            break;
        case CMD_DATA:
            std::snprintf(Description, sizeof Description, "DATA block %u, %d payload bytes",
                          block, n - FRAME_OVERHEAD);
            break;
        case CMD_ACK:
            std::snprintf(Description, sizeof Description, "ACK block %u (%d bytes)", block, n);
            break;
        case CMD_ERROR: {
            int length = 0;
            const uint8_t* t = GetErrorText(frame, n, &length);
            CopyText(text, t, length < 48 ? length : 48);
            std::snprintf(Description, sizeof Description, "ERROR block %u \"%s\" (%d bytes)",
                          block, text, n);
            break;
        }
        default:
            std::snprintf(Description, sizeof Description, "command 0x%04x (%d bytes)", command,
                          n);
            break;
    }
    return Description;
}
