// The board's file names, and a request's name field matched against them.
#include "board_store.h"

#include <cstring>

const char* const BOARD_FILE_NAMES[BOARD_FILE_COUNT] = {"0&000000.DAT", "1&000000.DAT"};

int FindBoardFile(const uint8_t* nameField) {
    if (nameField[NAME_FIELD_LENGTH] != 0x00) {
        return -1;
    }
    for (int i = 0; i < BOARD_FILE_COUNT; ++i) {
        if (std::memcmp(nameField, BOARD_FILE_NAMES[i], NAME_FIELD_LENGTH) == 0) {
            return i;
        }
    }
    return -1;
}
