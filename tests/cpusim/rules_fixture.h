// The board's rules in-process: its session, answer and intake code linked
// against the scripted line, a store in a fresh directory, and the tool's
// frames fed in byte by byte. What the board sends comes back as events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_frames.h"

class BoardRulesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the board up afresh with these --fault texts and --serve-bytes
    // (-1: none). Use with ASSERT_NO_FATAL_FAILURE.
    void StartBoard(const std::vector<std::string>& faults = {}, long serveBytes = -1);
    // The tool sends a decoded frame, stuffed by the codec, or raw bytes.
    void Send(const Bytes& decoded);
    void SendRaw(const Bytes& raw);
    // The next event must be exactly this frame as the codec stuffs it;
    // waits for the tool to read are passed over.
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
    // What the board reported on standard error so far.
    std::string Report();

    std::string storeDir;

private:
    size_t next_ = 0;
    std::string report_;
    bool capturing_ = false;
};

// The event of a frame as the codec stuffs it.
std::string TxEvent(const Bytes& decoded);
