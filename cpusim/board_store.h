// The board's two files, kept as plain files in the store directory under
// the board's own names. Only these names are served or written, so a
// request can never reach a path outside the store. The names live here;
// the files on disk behind board_store_<platform>.cpp.
#pragma once

#include <cstdint>

#include "frame_codec.h"

constexpr int BOARD_FILE_COUNT = 2;
// The board keeps at most this much of a file: 1024 full blocks.
constexpr long MAX_FILE_BYTES = 1024L * BLOCK_SIZE;
constexpr int STORE_PATH_SIZE = 4096;

constexpr long LOAD_MISSING = -1;
constexpr long LOAD_TOO_LARGE = -2;
constexpr long LOAD_FAILED = -3;

extern const char* const BOARD_FILE_NAMES[BOARD_FILE_COUNT];

struct BoardStore {
    char directory[STORE_PATH_SIZE];
    char filePath[STORE_PATH_SIZE];
    char temporaryPath[STORE_PATH_SIZE];
};

// Checks that the directory exists and keeps its path; returns null, or why
// it cannot be the store.
const char* OpenBoardStore(BoardStore* store, const char* directory);
// The index of the board file named by a request's name field (12
// characters and a NUL), or -1.
int FindBoardFile(const uint8_t* nameField);
// Reads the whole file into buffer; returns its length or a LOAD_ code.
long LoadBoardFile(BoardStore* store, int index, uint8_t* buffer, long capacity);
// Replaces the file atomically: a temporary in the store, flushed, then
// renamed over the old file, so a reader never sees half a file. On failure
// writes why into `why`.
bool StoreBoardFile(BoardStore* store, int index, const uint8_t* data, long length, char* why, int whyCapacity);
