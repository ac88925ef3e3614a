// Characters to and from JIS row/cell with Windows' own code pages: the
// command line comes in the ANSI code page, the console shows its output
// code page, and the image's characters are code page 932 (Shift_JIS with
// the NEC row 13). JIS X 0213's extra characters (ゔ) have no code page here:
// name those by code or row-cell.
#include <windows.h>

#include <cstdint>

#include "char_names.h"
#include "jis_codes.h"

namespace {
constexpr UINT SHIFT_JIS_CODE_PAGE = 932;

// Text in one code page to another, through UTF-16; false when a character
// has no place in either.
bool Recode(UINT from, UINT to, const std::string& text, std::string* out) {
    wchar_t wide[16];
    int n = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide, 16);
    if (n <= 0) {
        return false;
    }
    char narrow[32];
    BOOL lossy = FALSE;
    // UTF-8 and the like take no lossy flag.
    BOOL* lossyFlag = to == CP_UTF8 || to >= 50000 ? nullptr : &lossy;
    int m = WideCharToMultiByte(to, 0, wide, n, narrow, sizeof narrow, nullptr, lossyFlag);
    if (m <= 0 || lossy) {
        return false;
    }
    out->assign(narrow, static_cast<size_t>(m));
    return true;
}

UINT ConsoleCodePage() {
    UINT page = GetConsoleOutputCP();
    return page != 0 ? page : GetACP();
}
}  // namespace

bool CharToRowCell(const std::string& text, int* row, int* cell) {
    std::string sjis;
    if (!Recode(CP_ACP, SHIFT_JIS_CODE_PAGE, text, &sjis) || sjis.size() != 2) {
        return false;
    }
    const uint8_t code[2] = {static_cast<uint8_t>(sjis[0]), static_cast<uint8_t>(sjis[1])};
    return SjisToRowCell(code, row, cell);
}

std::string RowCellToChar(int row, int cell, bool) {
    uint8_t code[2];
    RowCellToSjis(row, cell, code);
    std::string shown;
    if (!Recode(SHIFT_JIS_CODE_PAGE, ConsoleCodePage(), std::string(reinterpret_cast<char*>(code), 2), &shown)) {
        return "";
    }
    return shown;
}
