// What the board says about its work, through its report op: with
// --verbose, one line per frame either way; failures of the store always.
#pragma once

struct Board;

// A line of the board's report, only when it is verbose.
void Note(Board* board, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line of the board's report, always.
void Warn(Board* board, const char* format, ...) __attribute__((format(printf, 2, 3)));
