// Text to and from the ODBC driver's wide form, UTF-16: the records keep
// UTF-8, and the wide calls keep the text out of the system's code page
// (Shift_JIS on a Japanese Windows).
#pragma once

#include <string>

// UTF-8 as UTF-16. A byte that does not start a well-formed UTF-8 sequence
// (a stray continuation, an overlong or cut-off sequence, a surrogate's
// code) becomes U+FFFD, one per byte, and the text after it goes on.
std::u16string WideFromUtf8(const std::string& text);
// UTF-16 as UTF-8. A surrogate without its pair becomes U+FFFD.
std::string Utf8FromWide(const std::u16string& wide);
