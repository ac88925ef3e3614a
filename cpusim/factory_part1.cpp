// Image part 1 into the store, as the factory puts it on every board.
#include "factory_part1.h"

#include <cstdio>

#include "image_part.h"

bool PutFactoryPart1(BoardStore* store, char* why, int whyCapacity) {
    // The part names its own file; the store knows it by that name.
    int index = FindBoardFile(reinterpret_cast<const uint8_t*>(IMAGE_PART1.fileName));
    if (index < 0) {
        std::snprintf(why, static_cast<size_t>(whyCapacity), "the board keeps no file named %s",
                      IMAGE_PART1.fileName);
        return false;
    }
    return StoreBoardFile(store, index, IMAGE_PART1.bytes, IMAGE_PART1.size, why, whyCapacity);
}
