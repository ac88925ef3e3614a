// Text to the driver's UTF-16 and back: what a record holds comes back the
// same, and bytes that are not UTF-8 become U+FFFD rather than garbage.
#include <gtest/gtest.h>

#include "wide_text.h"

namespace {
// One text in both encodings. Well-formed cases are checked in both directions; malformed ones
// only in the direction they exercise.
struct WideCase {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

// Every case must convert exactly both ways. Together they cover one- to four-byte UTF-8 forms, a
// supplementary character written as a surrogate pair, the highest code point, and an embedded NUL
// that must not end the text.
TEST(WideText, WellFormedTextGoesAndComesBackTheSame) {
    const WideCase cases[] = {
        {"empty", "", u""},
        {"ASCII", "glyphcheck1: VERIFY : NG at block 51", u"glyphcheck1: VERIFY : NG at block 51"},
        {"two bytes", "\xC3\xA9t\xC3\xA9", {0x00E9, u't', 0x00E9}},
        {"a Japanese reason", "\xE5\xBF\x9C\xE7\xAD\x94\xE3\x81\xAA\xE3\x81\x97",  // 応答なし
         {0x5FDC, 0x7B54, 0x306A, 0x3057}},
        {"a 4-byte character, a surrogate pair", "a\xF0\x9F\x98\x80z", {u'a', 0xD83D, 0xDE00, u'z'}},
        {"the last code", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const WideCase& c : cases) {
        EXPECT_EQ(WideFromUtf8(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(Utf8FromWide(c.utf16), c.utf8) << c.what;
    }
}

// Each offending byte is expected to give its own U+FFFD. A truncated sequence gives one per byte
// present. Overlong forms, surrogate codes and values past U+10FFFF are refused byte by byte
// rather than as one sequence, so in every case the count of replacements equals the count of
// bytes.
TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const WideCase cases[] = {
        {"a stray continuation byte", "a\x80z", {u'a', 0xFFFD, u'z'}},
        {"a sequence cut off at the end", "a\xE3\x81", {u'a', 0xFFFD, 0xFFFD}},
        {"a sequence cut off by ASCII", "\xE3\x81z", {0xFFFD, 0xFFFD, u'z'}},
        {"an overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"a surrogate's code", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"Shift_JIS bytes", "\x89\x9E", {0xFFFD, 0xFFFD}},
        {"a lead byte no sequence has", "\xFF", {0xFFFD}},
    };
    for (const WideCase& c : cases) {
        EXPECT_EQ(WideFromUtf8(c.utf8), c.utf16) << c.what;
    }
}

// In the other direction, a surrogate without its partner becomes one U+FFFD, written as its three
// UTF-8 bytes. A correct pair right after a lone high surrogate still forms its character.
TEST(WideText, AnUnpairedSurrogateFromTheDriverBecomesAReplacementCharacter) {
    const WideCase cases[] = {
        {"a high one alone at the end", "a\xEF\xBF\xBD", {u'a', 0xD83D}},
        {"a low one alone", "\xEF\xBF\xBDz", {0xDE00, u'z'}},
        {"two high ones", "\xEF\xBF\xBD\xF0\x9F\x98\x80", {0xD83D, 0xD83D, 0xDE00}},
    };
    for (const WideCase& c : cases) {
        EXPECT_EQ(Utf8FromWide(c.utf16), c.utf8) << c.what;
    }
}
}  // namespace
