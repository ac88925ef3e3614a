// A platform backend for tests: port steps that fail on request, input given
// as a script of chunks, and everything the code above it did recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

enum class OpenStep { None, Open, SizeQueues, SetLine, SetTimeouts, SetEventMask, Purge };
// How the device goes away once the input script has run out.
enum class Gone { Never, OnQuery, OnRead };

struct ScriptedPlatform {
    OpenStep failingStep = OpenStep::None;
    std::string failureReason;               // what the backend says about a failed step
    bool devicePaths = true;                 // an argument starting with '/' names a device
    std::deque<std::vector<uint8_t>> input;  // one entry per read the driver offers
    int failingReads = 0;                    // this many reads fail (-1) before any succeeds
    int failedReads = 0;                     // reads that did fail
    Gone gone = Gone::Never;
    int shortWrite = 0;                        // the n-th write (from 1) puts only half its bytes
    std::vector<std::vector<uint8_t>> writes;  // one entry per port write
    std::string console;                       // Shift_JIS bytes as written
    std::string errors;                        // standard error, bytes as written
    std::vector<std::string> events;           // "open 3", "close", "box COM3|CreateFile Error", "key"
    std::u16string boxCaption, boxText;        // the last box, exactly
    int openedPort = 0;
    std::string openedDevice;
    int largestRead = 0;
    // Each wait's `needed`, with the bytes the script still held then.
    std::vector<std::pair<int, int>> neededAndLeft;
};

// The one instance the platform functions work on; Reset() before each test.
extern ScriptedPlatform Script;
void ResetScript();

// Thrown by the port when a test's input script has run out and the device
// is not to go away, since ReceiveFrame itself never gives up waiting.
struct InputExhausted {};

// Everything written to the port, in one run of bytes.
std::vector<uint8_t> AllWritten();
