// The arithmetic between JIS row/cell and the Shift_JIS and EUC codes.
#include "jis_codes.h"

// Lead bytes 0x81-0x9F cover rows 1-62 and 0xE0-0xFC rows 63 on; a trail of 0x9F or more means the
// even row of the pair. Example: 88 9F gives (0x88-0x81)*2+1 = 15, so row 16, cell 0x9F-0x9E = 1.
bool SjisToRowCell(const uint8_t s[2], int* row, int* cell) {
    int s1 = s[0], s2 = s[1];
    if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xFC)))
        return false;
    if (s2 < 0x40 || s2 > 0xFC || s2 == 0x7F)
        return false;
    int r = (s1 <= 0x9F ? s1 - 0x81 : s1 - 0xC1) * 2 + 1;
    int c;
    if (s2 >= 0x9F) {
        r += 1;
        c = s2 - 0x9E;
    } else {
        // For odd rows, trail bytes 0x40-0x7E are cells 1-63 and 0x80-0x9E are cells 64-94,
        // skipping 0x7F.
        c = s2 - 0x40 + 1 - (s2 >= 0x80 ? 1 : 0);
    }
    *row = r;
    *cell = c;
    return true;
}

void RowCellToSjis(int row, int cell, uint8_t s[2]) {
    s[0] = static_cast<uint8_t>((row - 1) / 2 + (row <= 62 ? 0x81 : 0xC1));
    s[1] = static_cast<uint8_t>((row % 2) ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E);
}

bool EucToRowCell(const uint8_t e[2], int* row, int* cell) {
    if (e[0] < 0xA1 || e[0] > 0xFE || e[1] < 0xA1 || e[1] > 0xFE)
        return false;
    *row = e[0] - 0xA0;
    *cell = e[1] - 0xA0;
    return true;
}
