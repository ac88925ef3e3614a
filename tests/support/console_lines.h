// The block lines the tools print, as the tests expect them, built with the
// codec's own builders: the writer's ACK line and the verifier's DATA line.
// Every test that models a tool's console takes its lines from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_codec.h"
#include "hex_text.h"

// "%02x " for each byte, as the tools dump a frame.
inline std::string ConsoleHex(const uint8_t* bytes, int count) {
    return count > 0 ? FormatHex(std::vector<uint8_t>(bytes, bytes + count), " ") + " " : std::string();
}

// The line the writer prints for the board's ACK of a block.
inline std::string AckLine(uint16_t block) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return "ACK --> " + ConsoleHex(frame, BuildAckFrame(frame, block)) + "\n";
}

// The ACK lines of blocks from..to.
inline std::string AckLines(int from, int to) {
    std::string lines;
    for (int k = from; k <= to; ++k) {
        lines += AckLine(static_cast<uint16_t>(k));
    }
    return lines;
}

// The verifier's line for DATA block k carrying p bytes of payload: the
// frame's first min(p, 16) bytes, then the verdict on the block.
inline std::string DataLine(uint16_t k, const uint8_t* payload, int p, bool ok) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    BuildDataFrame(frame, k, payload, p);
    std::string line = "(READ) DATA COMMAND --> ";
    if (p >= 16) {
        line += ConsoleHex(frame, 16) + ".....\t";
    } else if (p >= 1) {
        line += ConsoleHex(frame, p) + "\t";
    }
    return line + (ok ? "VERIFY : OK\n" : "VERIFY : NG\n");
}

// Occurrences of `text` in `haystack`, none overlapping another.
inline int CountOccurrences(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}
