// Characters to and from JIS row/cell with iconv: CP932 first (rows 1-84 with
// the NEC row 13), then EUC-JP-MS, then EUC-JISX0213 (which also has ゔ, row
// 4 cell 84, that CP932 does not assign). The terminal is taken as UTF-8.
#include <iconv.h>

#include <cstdint>
#include <cstring>

#include "char_names.h"
#include "jis_codes.h"

namespace {

// Converts one character of UTF-8 text with iconv into a two-byte code of
// the given charset; false when iconv cannot, or gives something else.
bool ConvertOne(const std::string& text, const char* charset, uint8_t out[2]) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string in = text;
    char* inPtr = &in[0];
    size_t inLeft = in.size();
    char buf[16];
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1)) {
        rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // flush any shift state
    }
    iconv_close(cd);
    // Exactly one converted character of two bytes, and no lossy substitution.
    if (rc != 0 || inLeft != 0 || sizeof buf - outLeft != 2) {
        return false;
    }
    out[0] = static_cast<uint8_t>(buf[0]);
    out[1] = static_cast<uint8_t>(buf[1]);
    return true;
}

}  // namespace

bool CharToRowCell(const std::string& text, int* row, int* cell) {
    uint8_t code[2];
    if (ConvertOne(text, "CP932", code) && SjisToRowCell(code, row, cell))
        return true;
    if (ConvertOne(text, "EUC-JP-MS", code) && EucToRowCell(code, row, cell))
        return true;
    if (ConvertOne(text, "EUC-JISX0213", code) && EucToRowCell(code, row, cell))
        return true;
    return false;
}

// EUC-JISX0213 (for ゔ) only for a cell that holds a glyph: JIS X 0213 fills
// cells that JIS X 0208 and this image leave blank.
std::string RowCellToChar(int row, int cell, bool hasGlyph) {
    const char* charsets[] = {"CP932", "EUC-JISX0213"};
    for (const char* charset : charsets) {
        if (!hasGlyph && std::strcmp(charset, "CP932") != 0)
            continue;
        uint8_t in[2];
        if (std::strcmp(charset, "CP932") == 0) {
            RowCellToSjis(row, cell, in);
        } else {
            in[0] = static_cast<uint8_t>(row + 0xA0);
            in[1] = static_cast<uint8_t>(cell + 0xA0);
        }
        iconv_t cd = iconv_open("UTF-8", charset);
        if (cd == reinterpret_cast<iconv_t>(-1))
            continue;
        char* inPtr = reinterpret_cast<char*>(in);
        size_t inLeft = 2;
        char out[16];
        char* outPtr = out;
        size_t outLeft = sizeof out;
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        iconv_close(cd);
        if (rc == 0 && inLeft == 0) {
            return std::string(out, sizeof out - outLeft);
        }
    }
    return "";
}
