// The board as it leaves the factory: image part 1 in its file, put into
// the store on request (--factory-part1) so that no one needs the file.
#pragma once

#include "board_store.h"

// Replaces the store's part-1 file with image part 1, atomically; on
// failure writes why into `why`.
bool PutFactoryPart1(BoardStore* store, char* why, int whyCapacity);
