// Text helpers shared by the round's rows and the fixture's screen.
#pragma once

#include <chrono>
#include <string>

// The text filled up with spaces to `width` bytes.
std::string Pad(std::string text, size_t width);
// "12.3s".
std::string Seconds(double seconds);
double Since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now);
// Cuts a text to at most `limit` terminal columns without splitting a
// character, ending a cut text with "..."; `utf8` tells UTF-8 from Shift_JIS.
std::string CutToColumns(const std::string& text, int limit, bool utf8);
