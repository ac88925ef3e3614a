// The tools' console is Shift_JIS: decoding it for comparison with readable
// text, and the one line whose text comes from the board.
#pragma once

#include <iconv.h>

#include <string>

// Shift_JIS (code page 932) bytes as UTF-8; a byte that does not decode ends
// the text there.
inline std::string ToUtf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "<no CP932 converter>";
    }
    std::string out(sjis.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t inLeft = sjis.size();
    char* o = &out[0];
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// "ERROR(CPU側で検出：<text>)\n" as the tools print it for a board's ERROR
// frame carrying `text`.
inline std::string CpuErrorLine(const std::string& text) {
    return "ERROR(CPU\x91\xa4\x82\xc5\x8c\x9f\x8f\x6f\x81\x46" + text + ")\n";
}
