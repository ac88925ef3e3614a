// Bytes as hex text and back, for tables of expected bytes and readable
// assertion messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes a hex text such as "7e 00 04" or "7e0004" spells; white space is
// passed over, and a lone digit at the end is dropped.
inline std::vector<uint8_t> ParseHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\t') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Lowercase hex of the bytes, `between` between two bytes ("7e0004", or
// "7e 00 04" with " ").
inline std::string FormatHex(const std::vector<uint8_t>& bytes, const char* between = "") {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += between;
        }
        text.push_back(DIGITS[bytes[i] >> 4]);
        text.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}
