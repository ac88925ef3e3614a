// A character as the user types it and as the terminal shows it, to and from
// its JIS row and cell: iconv on POSIX (char_names_posix.cpp), the system's
// code pages on Windows (char_names_win32.cpp).
#pragma once

#include <string>

// One character of the command line's text to its JIS row and cell; false
// when it is not one character of the image's character set.
bool CharToRowCell(const std::string& text, int* row, int* cell);
// JIS row and cell to the character in the terminal's encoding, for a
// heading; "" when it has none. hasGlyph: the image holds a glyph there
// (some character sets fill cells that the image leaves blank).
std::string RowCellToChar(int row, int cell, bool hasGlyph);
