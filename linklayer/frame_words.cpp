// Frames in words, for reports and test diagnostics: one description of
// every kind of frame, read through the codec's readers.
#include <cstdio>

#include "frame_codec.h"

// Copies up to `width` bytes, stopping at the first NUL, with each non-printable byte shown as
// '?'; a width of 0 yields "".
void CopyFieldText(char* out, const uint8_t* field, int width) {
    int i = 0;
    for (; i < width && field[i] != 0x00; ++i) {
        out[i] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
    }
    out[i] = '\0';
}

const char* DescribeFrame(const uint8_t* frame, int n, char* out, int capacity) {
    // Caps the ERROR text that is shown, so that `text` holds it with its NUL.
    constexpr int TEXT_SHOWN = 48;
    uint16_t command = GetFrameCommand(frame);
    uint16_t block = GetBlockNumber(frame);
    size_t room = static_cast<size_t>(capacity);
    char text[TEXT_SHOWN + 1];
    switch (command) {
        case CMD_READ:
        case CMD_WRITE: {
            // A frame too short for the name field gets width 0, so its bytes are never read and
            // the name shows as "".
            CopyFieldText(text, GetRequestName(frame), HasRequestName(n) ? NAME_FIELD_LENGTH : 0);
            std::snprintf(out, room, "%s \"%s\" (%d bytes)", command == CMD_READ ? "READ" : "WRITE", text, n);
            break;
        }
        // The payload count is n minus the 8 framing bytes, so an 8-byte DATA frame reports 0
        // payload bytes.
        case CMD_DATA: std::snprintf(out, room, "DATA block %u, %d payload bytes", block, n - FRAME_OVERHEAD); break;
        case CMD_ACK: std::snprintf(out, room, "ACK block %u (%d bytes)", block, n); break;
        case CMD_ERROR: {
            int length = 0;
            const uint8_t* t = GetErrorText(frame, n, &length);
            // Longer error texts are cut to 48 bytes.
            CopyFieldText(text, t, length < TEXT_SHOWN ? length : TEXT_SHOWN);
            std::snprintf(out, room, "ERROR block %u \"%s\" (%d bytes)", block, text, n);
            break;
        }
        default: std::snprintf(out, room, "command 0x%04x (%d bytes)", command, n); break;
    }
    return out;
}
