// JIS row and cell to and from the two-byte codes that carry them
// (Shift_JIS, EUC), without any conversion library.
#pragma once

#include <cstdint>

// Shift_JIS (CP932) double-byte code to JIS row and cell; false for a code
// that is not double-byte.
bool SjisToRowCell(const uint8_t s[2], int* row, int* cell);
// JIS row and cell (1-94 each) to the Shift_JIS double-byte code.
void RowCellToSjis(int row, int cell, uint8_t s[2]);
// EUC two-byte code (both bytes 0xA1-0xFE) to JIS row and cell.
bool EucToRowCell(const uint8_t e[2], int* row, int* cell);
