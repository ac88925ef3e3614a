// UTF-8 to and from UTF-16 for the ODBC driver's wide calls.
#include "wide_text.h"

namespace {
// U+FFFD, the Unicode replacement character, stands in for each undecodable byte in one direction
// and for each unpaired surrogate in the other.
constexpr char32_t REPLACEMENT = 0xFFFD;

// The length of the sequence a lead byte starts; 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
    // Lead bytes 0xC0 to 0xDF give 2, 0xE0 to 0xEF give 3 and 0xF0 to 0xF7 give 4; a continuation
    // byte (0x80 to 0xBF) and 0xF8 and above give 0. For example, 0xE3 >> 4 is 14, so 0xE3 starts
    // a three-byte sequence.
    return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

// The smallest code each length may carry: anything below is overlong.
constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};

// It does no checking of its own, so callers pass only codes up to 0x10FFFF that are not lone
// surrogates. For example, U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(char32_t code, std::string* text) {
    if (code < 0x80) {
        text->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        text->push_back(static_cast<char>(0xC0 | (code >> 6)));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        text->push_back(static_cast<char>(0xE0 | (code >> 12)));
        text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xF0 | (code >> 18)));
        text->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}
}  // namespace

std::u16string WideFromUtf8(const std::string& text) {
    std::u16string wide;
    // The byte count is enough to reserve, because each byte yields at most one UTF-16 unit: a
    // four-byte sequence gives only two.
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = SequenceLength(lead);
        char32_t code = REPLACEMENT;
        // A bad lead, or a sequence that runs past the end, yields one U+FFFD and consumes one
        // byte, so the next byte is tried as a lead.
        if (length == 0 || i + length > text.size()) {
            length = 1;
        } else if (length > 1) {
            // This keeps only the lead's payload bits. For a two-byte lead, 0x7F >> 2 is 0x1F,
            // which keeps five bits.
            code = lead & (0x7F >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                valid = valid && (next >> 6) == 2;
                code = (code << 6) | (next & 0x3F);
            }
            // On a bad continuation, an overlong form, a code past U+10FFFF or a surrogate code,
            // only the lead byte is consumed, so the bytes after it are decoded again on their
            // own.
            if (!valid || code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = REPLACEMENT;
                length = 1;
            }
        } else {
            code = lead;
        }
        i += length;
        // Codes above U+FFFF are written as a surrogate pair. For U+1F600, 0xF600 is left after
        // subtracting 0x10000, which gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

std::string Utf8FromWide(const std::u16string& wide) {
    std::string text;
    text.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        bool high = code >= 0xD800 && code <= 0xDBFF;
        // A high surrogate followed by a low one becomes one code and consumes both units. A low
        // surrogate alone, or a high one at the end or before a unit that is not a low surrogate,
        // becomes U+FFFD.
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = REPLACEMENT;
        }
        AppendUtf8(code, &text);
    }
    return text;
}
