// Forming the result line (tools, into a static buffer) and reading it back
// (whoever runs the tools).
#include "result_line.h"

#include <cstdio>
#include <cstring>

namespace {
const char* const KIND_NAMES[RESULT_KIND_COUNT] = {
    "passed", "verify-ng", "crc", "block-number", "command", "cpu-error", "frame-size", "port", "port-gone",
};

// The length of the well-formed UTF-8 sequence of more than one byte at
// bytes[0], or 0 when none begins there.
int Utf8SequenceLength(const uint8_t* bytes, int left) {
    uint8_t lead = bytes[0];
    int length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    }
    if (length == 0 || length > left || bytes[1] < low || bytes[1] > high) {
        return 0;
    }
    for (int i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Appends to out[*at, size), keeping room for the line end; false, with
// nothing appended, when the text does not fit whole.
bool Put(char* out, int size, int* at, const char* text, int length) {
    if (*at + length > size - 1) {
        return false;
    }
    std::memcpy(out + *at, text, static_cast<size_t>(length));
    *at += length;
    return true;
}

bool PutText(char* out, int size, int* at, const char* text) {
    return Put(out, size, at, text, static_cast<int>(std::strlen(text)));
}

// A field with a number, such as " blocks=69", whole or not at all.
bool PutField(char* out, int size, int* at, const char* format, int value) {
    char field[32];
    int length = std::snprintf(field, sizeof field, format, value);
    return Put(out, size, at, field, length);
}

// " key=\"value\"", the value escaped; cut at the room left, at an escape's edge.
void PutQuoted(char* out, int size, int* at, const char* key, const uint8_t* bytes, int length) {
    size--;  // the closing quote always fits
    int keyLength = static_cast<int>(std::strlen(key));
    if (*at + keyLength + 2 > size - 1) {
        return;  // not even room for an empty value: the field is left out
    }
    PutText(out, size, at, key);
    Put(out, size, at, "=\"", 2);
    for (int i = 0; i < length;) {
        uint8_t c = bytes[i];
        int sequence = c >= 0x80 ? Utf8SequenceLength(bytes + i, length - i) : 0;
        bool fits;
        if (sequence > 0) {
            fits = Put(out, size, at, reinterpret_cast<const char*>(bytes + i), sequence);
            i += sequence;
        } else if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            fits = Put(out, size, at, escaped, 2);
            ++i;
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            fits = Put(out, size, at, escaped, 4);
            ++i;
        } else {
            fits = Put(out, size, at, reinterpret_cast<const char*>(&c), 1);
            ++i;
        }
        if (!fits) {
            break;
        }
    }
    out[(*at)++] = '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A value from `at`: quoted (unescaped) or bare up to the next blank. False
// for a quote left open or a broken escape.
bool ReadValue(const std::string& line, size_t* at, std::string* value) {
    value->clear();
    if (*at < line.size() && line[*at] == '"') {
        for (size_t i = *at + 1; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                *at = i + 1;
                return true;
            }
            if (c != '\\') {
                value->push_back(c);
                continue;
            }
            if (i + 1 >= line.size()) {
                return false;
            }
            char next = line[++i];
            if (next == '"' || next == '\\') {
                value->push_back(next);
            } else if (next == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
                value->push_back(static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2])));
                i += 2;
            } else {
                return false;
            }
        }
        return false;
    }
    size_t end = line.find(' ', *at);
    end = end == std::string::npos ? line.size() : end;
    *value = line.substr(*at, end - *at);
    *at = end;
    return true;
}

// A whole decimal number of at most nine digits.
bool ReadCount(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::stoi(text);
    return true;
}

bool ReadNumberList(const std::string& text, std::vector<int>* numbers) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        int number = 0;
        if (!ReadCount(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &number)) {
            return false;
        }
        numbers->push_back(number);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}
}  // namespace

const char* ResultKindName(ResultKind kind) {
    int index = static_cast<int>(kind);
    return index >= 0 && index < RESULT_KIND_COUNT ? KIND_NAMES[index] : "unknown";
}

int FormatResultLine(const ResultFacts& facts, char* out, int size) {
    if (size < 2) {
        return 0;
    }
    int at = 0;
    bool passed = facts.kind == ResultKind::PASSED;
    PutText(out, size, &at, RESULT_LINE_START);
    PutText(out, size, &at, passed ? "outcome=passed kind=" : "outcome=failed kind=");
    PutText(out, size, &at, ResultKindName(facts.kind));
    PutField(out, size, &at, " blocks=%d", facts.blocks);
    for (int i = 0; i < facts.ngListed; ++i) {
        if (!PutField(out, size, &at, i == 0 ? " ng=%d" : ",%d", facts.ng[i])) {
            break;
        }
    }
    if (facts.ngMore > 0) {
        PutField(out, size, &at, " ng-more=%d", facts.ngMore);
    }
    if (facts.kind == ResultKind::CPU_ERROR) {
        PutQuoted(out, size, &at, " text", facts.text, facts.textLength);
    }
    if (facts.kind == ResultKind::PORT && facts.reason != nullptr) {
        PutQuoted(out, size, &at, " reason", reinterpret_cast<const uint8_t*>(facts.reason),
                  static_cast<int>(std::strlen(facts.reason)));
    }
    out[at++] = '\n';
    return at;
}

bool ParseResultLine(const std::string& text, ResultLine* result) {
    std::string line = text;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const size_t startLength = std::strlen(RESULT_LINE_START);
    if (line.compare(0, startLength, RESULT_LINE_START) != 0) {
        return false;
    }
    *result = ResultLine();
    bool outcomeSeen = false;
    bool kindSeen = false;
    size_t at = startLength;
    while (at < line.size()) {
        size_t equals = line.find('=', at);
        if (equals == std::string::npos) {
            return false;
        }
        std::string key = line.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        if (!ReadValue(line, &at, &value)) {
            return false;
        }
        if (at < line.size() && line[at++] != ' ') {
            return false;  // something straight after a closing quote
        }
        bool known = true;
        if (key == "outcome") {
            known = value == "passed" || value == "failed";
            result->passed = value == "passed";
            outcomeSeen = true;
        } else if (key == "kind") {
            known = false;
            for (int i = 0; i < RESULT_KIND_COUNT; ++i) {
                if (value == KIND_NAMES[i]) {
                    result->kind = static_cast<ResultKind>(i);
                    known = true;
                }
            }
            kindSeen = true;
        } else if (key == "blocks") {
            known = ReadCount(value, &result->blocks);
        } else if (key == "ng") {
            known = ReadNumberList(value, &result->ng);
        } else if (key == "ng-more") {
            known = ReadCount(value, &result->ngMore);
        } else if (key == "text") {
            result->text = value;
        } else if (key == "reason") {
            result->reason = value;
        }
        if (!known) {
            return false;
        }
    }
    // A passed outcome with a failure's kind, or the other way round, is no
    // account of a run.
    return outcomeSeen && kindSeen && result->passed == (result->kind == ResultKind::PASSED);
}

bool FindResultLine(const std::string& errorText, ResultLine* result) {
    bool found = false;
    size_t start = 0;
    while (start < errorText.size()) {
        size_t end = errorText.find('\n', start);
        // Only a whole line counts: a tool cut off mid-line said nothing.
        if (end == std::string::npos) {
            break;
        }
        ResultLine line;
        if (ParseResultLine(errorText.substr(start, end - start), &line)) {
            *result = line;
            found = true;
        }
        start = end + 1;
    }
    return found;
}
