// Loaded ahead of the C library into a tool under test: every text
// conversion fails to open, as on a system without the conversion tables.
#include <cerrno>
#include <iconv.h>

extern "C" iconv_t iconv_open(const char*, const char*) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
}
