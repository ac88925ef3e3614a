/*
 * Stands in for the platform layer over the one global Script. Each port-opening call appends its
 * event and fails only when it is the step named in failingStep. Waits and reads draw from the
 * queued input chunks, and writes, console and error output and message boxes are kept for tests
 * to compare. ResetScript must run before each test, since Script and the link layer's unread
 * bytes otherwise carry over. Once the input runs out, the wait and the read either report the
 * device gone, as Script.gone selects, or throw InputExhausted so the run ends instead of waiting
 * on.
 */
#include "scripted_platform.h"

#include <cstring>

#include "comm_port.h"
#include "platform.h"

ScriptedPlatform Script;

// Every field returns to its default: no failing step, no input, gone Never, shortWrite 0.
void ResetScript() {
    Script = ScriptedPlatform{};
    DropUnreadBytes();  // what a test before left unread in the link layer
}

// Joins the writes in order, so writes {7E 01} then {7E} give 7E 01 7E.
std::vector<uint8_t> AllWritten() {
    std::vector<uint8_t> all;
    for (const auto& w : Script.writes) {
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

namespace {
// The event is pushed even for the step that fails, so a test sees how far opening got; with
// failingStep None every step succeeds.
bool Step(OpenStep step, const char* name) {
    Script.events.push_back(name);
    return Script.failingStep != step;
}

// Each UTF-16 unit of 0x80 or above becomes one '?', so a character outside the BMP shows as two.
std::string Narrow(const char16_t* text) {
    std::string s;
    for (; *text; ++text) {
        s += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return s;
}
}  // namespace

void PlatformStartup() {}

bool PlatformOpenPort(int portNumber) {
    Script.openedPort = portNumber;
    return Step(OpenStep::Open, "open");
}
bool PlatformIsDevicePath(const char* argument) {
    return Script.devicePaths && argument[0] == '/';
}
bool PlatformOpenDevice(const char* path) {
    Script.openedDevice = path;
    return Step(OpenStep::Open, "open");
}
const char* PlatformPortFailureReason() {
    return Script.failureReason.c_str();
}
bool PlatformSizeQueues(int in, int out) {
    // The event tells only whether both queue sizes were 2048.
    return Step(OpenStep::SizeQueues, in == 2048 && out == 2048 ? "queues 2048" : "queues other");
}
bool PlatformSetLine() {
    return Step(OpenStep::SetLine, "line");
}
bool PlatformSetTimeouts() {
    return Step(OpenStep::SetTimeouts, "timeouts");
}
bool PlatformSetEventMask() {
    return Step(OpenStep::SetEventMask, "mask");
}
bool PlatformPurgeInput() {
    return Step(OpenStep::Purge, "purge");
}
void PlatformClosePort() {
    Script.events.push_back("close");
}

int PlatformBytesWaiting(int needed) {
    // The total left in all chunks is only recorded; the answer is the front chunk's size, so a
    // wait sees one scripted read at a time.
    int left = 0;
    for (const auto& chunk : Script.input) {
        left += static_cast<int>(chunk.size());
    }
    Script.neededAndLeft.emplace_back(needed, left);
    if (Script.input.empty()) {
        if (Script.gone == Gone::OnQuery) {
            return PORT_GONE;
        }
        if (Script.gone == Gone::OnRead) {
            return 1;  // the query still answers; the read finds the device gone
        }
        throw InputExhausted{};
    }
    int waiting = static_cast<int>(Script.input.front().size());
    if (waiting == 0) {
        Script.input.pop_front();  // an empty entry is one poll that found nothing
    }
    return waiting;
}

int PlatformReadPort(uint8_t* buffer, int count) {
    if (Script.input.empty()) {
        if (Script.gone == Gone::OnRead) {
            return PORT_GONE;
        }
        throw InputExhausted{};
    }
    if (Script.failingReads > 0) {
        --Script.failingReads;
        ++Script.failedReads;
        return -1;  // the chunk stays queued for a later read
    }
    if (count > Script.largestRead) {
        Script.largestRead = count;
    }
    auto& chunk = Script.input.front();
    // A read never spans chunks: a 1024-byte read from a 2500-byte chunk leaves 1476 bytes queued
    // for the next read.
    int taken = count < static_cast<int>(chunk.size()) ? count : static_cast<int>(chunk.size());
    std::memcpy(buffer, chunk.data(), static_cast<size_t>(taken));
    chunk.erase(chunk.begin(), chunk.begin() + taken);
    if (chunk.empty()) {
        Script.input.pop_front();
    }
    return taken;
}

int PlatformWritePort(const uint8_t* bytes, int count) {
    // Writes count from 1: with shortWrite 2, a 9-byte second write records and returns 4 bytes,
    // and later writes go whole.
    if (static_cast<int>(Script.writes.size()) + 1 == Script.shortWrite) {
        count /= 2;
    }
    Script.writes.emplace_back(bytes, bytes + count);
    return count;
}

void PlatformShowError(const char16_t* caption, const char16_t* text) {
    // Non-ASCII shows as '?' in the event; boxText keeps the exact text.
    Script.events.push_back("box " + Narrow(caption) + "|" + Narrow(text));
    Script.boxCaption = caption;
    Script.boxText = text;
}

void PlatformWaitKey() {
    Script.events.push_back("key");
}

void PlatformConsoleWrite(const char* text, int length) {
    Script.console.append(text, static_cast<size_t>(length));
}

void PlatformErrorWrite(const char* bytes, int length) {
    Script.errors.append(bytes, static_cast<size_t>(length));
}
