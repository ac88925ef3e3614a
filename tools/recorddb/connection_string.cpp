// Walking the key=value pairs of a connection string.
#include "connection_string.h"

#include <algorithm>
#include <cctype>

namespace {
bool KeyCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A value that opens with '{' ends just past the first '}' after it, so "PWD={a;b}" keeps its ';'.
// With no closing brace it is scanned as a plain value.
size_t ValueEnd(const std::string& text, size_t at, bool running) {
    if (at < text.size() && text[at] == '{') {
        size_t close = text.find('}', at);
        if (close != std::string::npos) {
            return close + 1;
        }
    }
    size_t end = at;
    while (end < text.size() && text[end] != ';' &&
           !(running && (text[end] == '\'' || text[end] == '"' || text[end] == '\n' || text[end] == '}'))) {
        ++end;
    }
    return end;
}
}  // namespace

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void EachAttribute(const std::string& text, bool running,
                   const std::function<void(const std::string& key, size_t start, size_t end)>& found) {
    // Every '=' in the text, including those inside values, is tried as a separator, and the key
    // is read backwards from it.
    for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
        size_t keyEnd = eq;
        // Blanks before the '=' are skipped, then letters, digits and '_' make up the key; an '='
        // with none of these before it is passed over.
        while (keyEnd > 0 && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t')) {
            --keyEnd;
        }
        size_t keyStart = keyEnd;
        while (keyStart > 0 && KeyCharacter(text[keyStart - 1])) {
            --keyStart;
        }
        if (keyStart == keyEnd) {
            continue;
        }
        size_t value = eq + 1;
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) {
            ++value;
        }
        found(text.substr(keyStart, keyEnd - keyStart), value, ValueEnd(text, value, running));
    }
}

// The first key that matches in any case wins, and later repeats are ignored. Example:
// "driver={ODBC Driver 18};" with key "Driver" gives ODBC Driver 18.
std::string ConnectionAttribute(const std::string& connection, const std::string& key) {
    std::string wanted = LowerAscii(key);
    std::string value;
    bool seen = false;
    EachAttribute(connection, false, [&](const std::string& name, size_t start, size_t end) {
        if (seen || LowerAscii(name) != wanted) {
            return;
        }
        seen = true;
        value = connection.substr(start, end - start);
        // Braces come off only when the value both opens and closes with one.
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
            value = value.substr(1, value.size() - 2);
        }
    });
    return value;
}
