// A text from outside checked before it goes into a record.
#include "record_text.h"

namespace {
// The length of the UTF-8 sequence at text[at], 0 when it is none.
size_t Utf8Length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx is one byte, 110xxxxx
    // two, 1110xxxx three, 11110xxx four; a continuation byte (10xxxxxx) or any other prefix gives
    // 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // 0xC0 and 0xC1 can only begin an overlong form of an ASCII character, and a lead above 0xF4
    // encodes past U+10FFFF; a sequence running past the text's end is refused too.
    if (length == 0 || at + length > text.size() || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}
}  // namespace

bool CheckRecordText(const std::string& text, std::string* why) {
    if (text.empty()) {
        *why = "is empty";
        return false;
    }
    // Counted in bytes, not characters: 100 three-byte characters are 300 bytes and refused.
    if (text.size() > RECORD_TEXT_MOST) {
        *why = "is longer than " + std::to_string(RECORD_TEXT_MOST) + " bytes";
        return false;
    }
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F) {
            *why = "holds a control character";
            return false;
        }
        size_t length = Utf8Length(text, at);
        if (length == 0) {
            *why = "is not UTF-8 text";
            return false;
        }
        at += length;
    }
    return true;
}
