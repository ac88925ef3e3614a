// Reading a soak run's transcript: intact frames, frames in words, and the
// frame whose loss explains a stall.
#include "run_evidence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame_codec.h"
#include "hex_text.h"

namespace {
using Raw = std::vector<uint8_t>;

constexpr size_t HEX_SHOWN = 24;  // bytes of a frame shown in a report

// The first `limit` bytes in hex, "..." when there are more.
std::string ShortHex(const Raw& raw, size_t limit) {
    std::string text = FormatHex(Raw(raw.begin(), raw.begin() + static_cast<long>(std::min(limit, raw.size()))));
    return raw.size() > limit ? text + "..." : text;
}

// Unstuffs a raw frame into `frame`; 0 when it cannot be one.
int Decode(const Raw& raw, uint8_t (&frame)[FRAME_BUFFER_SIZE]) {
    if (raw.empty() || raw.size() > sizeof frame) {
        return 0;
    }
    std::memcpy(frame, raw.data(), raw.size());
    return UnstuffFrame(frame, static_cast<int>(raw.size()));
}
// Noise can leave a frame whose FCS still matches. The codec never builds
// one whose length does not fit its command, nor one stuffed otherwise.
bool LengthFitsCommand(const uint8_t* frame, int n) {
    int text = 0;
    switch (GetFrameCommand(frame)) {
        case CMD_ACK: return n == FRAME_OVERHEAD;
        case CMD_DATA: return n - FRAME_OVERHEAD <= BLOCK_SIZE;
        case CMD_ERROR: GetErrorText(frame, n, &text); return n == FRAME_OVERHEAD + 1 + text;
        case CMD_READ: return n == READ_REQUEST_LENGTH;
        case CMD_WRITE: return n == WRITE_REQUEST_LENGTH;
        default: return false;
    }
}
}  // namespace

bool IsIntactFrame(const Raw& raw) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    int n = Decode(raw, frame);
    if (n < MIN_FRAME_LENGTH || frame[0] != FLAG_BYTE || frame[n - 1] != FLAG_BYTE || !CheckFcs(frame, n) ||
        !LengthFitsCommand(frame, n)) {
        return false;
    }
    int stuffed = StuffFrame(frame, n);
    return stuffed == static_cast<int>(raw.size()) && std::memcmp(frame, raw.data(), raw.size()) == 0;
}

std::string DescribeLineFrame(const Raw& raw) {
    char text[96];
    if (!IsIntactFrame(raw)) {
        std::snprintf(text, sizeof text, "damaged, %zu bytes: ", raw.size());
        return text + ShortHex(raw, HEX_SHOWN);
    }
    uint8_t frame[FRAME_BUFFER_SIZE];
    int n = Decode(raw, frame);
    char words[160];
    return DescribeFrame(frame, n, words, sizeof words);
}

std::string ExplainLostFrame(const std::vector<testsupport::TranscriptEntry>& entries, bool noiseTowardsBoard) {
    int lastTx = -1;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (entries[i].direction == "TX") {
            lastTx = i;
        }
    }
    if (lastTx >= 0 && !IsIntactFrame(entries[lastTx].raw)) {
        return "the board's last frame reached the tool " + DescribeLineFrame(entries[lastTx].raw);
    }
    if (!noiseTowardsBoard) {
        return std::string();
    }
    // The board answers every whole frame it gathers, so after its last
    // answer it can only have seen bytes it took for junk, or a frame whose
    // closing flag is still to come.
    size_t junk = 0;
    for (size_t i = static_cast<size_t>(lastTx + 1); i < entries.size(); ++i) {
        if (entries[i].direction != "RXJUNK") {
            return std::string();
        }
        junk += entries[i].raw.size();
    }
    std::string answered = lastTx >= 0 ? DescribeLineFrame(entries[lastTx].raw) : "nothing yet";
    return "the tool's frame after the board's " + answered + " never reached the board whole (" +
           std::to_string(junk) + " junk bytes after it)";
}

std::string TranscriptExcerpt(const std::vector<testsupport::TranscriptEntry>& entries, int count) {
    std::string text;
    size_t from = entries.size() > static_cast<size_t>(count) ? entries.size() - count : 0;
    for (size_t i = from; i < entries.size(); ++i) {
        const auto& e = entries[i];
        text += "    " + e.direction + " raw=" + std::to_string(e.raw.size()) + ": " + DescribeLineFrame(e.raw) + "\n";
    }
    return text;
}
