// The board's rules in-process: a Board value served by scripted ops, a
// store in a fresh directory, and the tool's frames fed in byte by byte.
// What the board sends comes back as events, each ended session as a value.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "scripted_line.h"
#include "test_frames.h"

class BoardRulesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the board afresh with these --fault texts and --serve-bytes
    // (-1: none). Use with ASSERT_NO_FATAL_FAILURE.
    void StartBoard(const std::vector<std::string>& faults = {}, long serveBytes = -1);
    // The tool sends a decoded frame, stuffed by the codec, or raw bytes.
    void Send(const Bytes& decoded);
    void SendRaw(const Bytes& raw);
    // The next event must be exactly this frame as the codec stuffs it.
    void Expect(const Bytes& decoded);
    // The next sent bytes, whatever they are; "" when nothing more was sent.
    std::string NextSent();
    // Nothing more was sent.
    void ExpectQuiet();
    // Every event since the last look, then forgets them.
    std::vector<std::string> TakeEvents();

    // The board's store, by the board's names.
    void PutStoreFile(const std::string& name, const Bytes& bytes);
    bool ReadStoreFile(const std::string& name, Bytes* bytes);
    std::vector<std::string> StoreEntries();
    // The sessions ended so far, as values, and the board's report so far,
    // one line each.
    const std::vector<SessionResult>& Sessions() const { return line_.sessions; }
    int EndedSessions() const;
    std::string Report() const;
    // Every transcript run so far, "<DIR> <hex>".
    const std::vector<std::string>& Transcript() const { return line_.transcript; }

    std::string storeDir;

private:
    std::unique_ptr<Board> board_;
    ScriptedLine line_;
    size_t next_ = 0;
};

// The event of a frame as the codec stuffs it.
std::string TxEvent(const Bytes& decoded);

// Bytes that are no frame, as the garbage fault sends them. Inline, so that
// a test's tables made at start-up find them made.
inline const Bytes GARBAGE_BYTES = {0x55, 0xAA, 0x00, 0xFF, 0x31, 0x32, 0x33};
// What an event says when its frame went out in pieces.
inline constexpr const char* PIECES = " (pieces)";
// A DATA frame of `block` with no payload, its FCS correct.
Bytes ShortData(uint8_t block);
