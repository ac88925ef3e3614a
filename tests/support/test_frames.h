// Frames for tests, decoded and built with the link layer's own builders:
// what a tool sends, what a board answers, spoiled ones, and file contents
// to carry. Stuffed() puts a frame in its line form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_codec.h"
#include "hex_text.h"

using Bytes = std::vector<uint8_t>;

inline const char* const PART1_NAME = "0&000000.DAT";
inline const char* const PART2_NAME = "1&000000.DAT";

// A decoded frame as the codec stuffs it; empty when it does not fit the
// tools' frame buffer.
inline Bytes Stuffed(const Bytes& decoded) {
    uint8_t buffer[FRAME_BUFFER_SIZE];
    if (decoded.size() > sizeof buffer) {
        return Bytes();
    }
    std::copy(decoded.begin(), decoded.end(), buffer);
    int s = StuffFrame(buffer, static_cast<int>(decoded.size()));
    return Bytes(buffer, buffer + s);
}

// Raw line bytes as the codec unstuffs them (at most a frame buffer's worth).
inline Bytes Unstuffed(const Bytes& raw) {
    uint8_t buffer[FRAME_BUFFER_SIZE];
    size_t n = std::min(raw.size(), sizeof buffer);
    std::copy(raw.begin(), raw.begin() + static_cast<long>(n), buffer);
    int d = UnstuffFrame(buffer, static_cast<int>(n));
    return Bytes(buffer, buffer + d);
}

inline Bytes WriteRequest(const char* name) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Bytes(frame, frame + BuildWriteRequest(frame, name));
}

inline Bytes ReadRequest(const char* name, const char* sizeText) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Bytes(frame, frame + BuildReadRequest(frame, name, sizeText));
}

inline Bytes DataFrame(uint16_t block, const Bytes& payload) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    int n = BuildDataFrame(frame, block, payload.data(), static_cast<int>(payload.size()));
    return Bytes(frame, frame + n);
}

inline Bytes AckFrame(uint16_t block) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Bytes(frame, frame + BuildAckFrame(frame, block));
}

// Any command in the shape of an ACK (block number, FCS).
inline Bytes CommandFrame(uint16_t command, uint16_t block) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Bytes(frame, frame + BuildCommandFrame(frame, command, block));
}

// The board's ERROR frame; withNul false leaves the text unterminated.
inline Bytes ErrorFrame(uint16_t block, const std::string& text, bool withNul = true) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Bytes(frame, frame + BuildErrorFrame(frame, block, text.c_str(), withNul));
}

// A decoded frame whose FCS fails the check: its low byte inverted, as the
// board spoils an answer.
inline Bytes WithBadFcs(Bytes frame) {
    frame[frame.size() - 3] ^= 0xFF;
    return frame;
}

// File content rich in flag and escape bytes, different per seed.
inline Bytes Pattern(size_t length, unsigned seed) {
    Bytes bytes(length);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(x >> 16);
        bytes[i] = (i % 7 == 0) ? 0x7E : (i % 11 == 0) ? 0x7D : b;
    }
    return bytes;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}
