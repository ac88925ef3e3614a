// What the board says about its work on standard error: with --verbose, one
// line per frame either way; the frames described in words.
#pragma once

#include <cstdint>

void SetVerbose(bool verbose);
// "cpusim: <text>" on a line of its own, only with --verbose.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A decoded frame in words, e.g. "ACK block 3 (8 bytes)". Valid until the
// next call.
const char* DescribeFrame(const uint8_t* frame, int n);
// Printable copy of a text field, up to its NUL or `width` bytes; out holds
// width + 1 bytes.
void CopyText(char* out, const uint8_t* field, int width);
