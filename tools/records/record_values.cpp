// The value rules: whole numbers in range, seconds finite and not negative,
// texts without a NUL that fit their column, the known result and outcomes,
// and a record's strict UTC time.
#include "record_values.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "record.h"
#include "record_time.h"

namespace {
std::string Field(const char* name) {
    return std::string("field `") + name + "`";
}

// An absent field that is not required succeeds and leaves *value as it was.
bool Missing(const char* name, Presence presence, std::string* why) {
    if (presence == Presence::REQUIRED) {
        *why = Field(name) + " is missing";
        return false;
    }
    return true;
}

// Characters of UTF-8 text as the longer of its forms holds them: a control
// character takes its escape's length in CSV ("\n", "\x01"), so a text that
// fits its column in one form fits it in the other.
size_t Characters(const std::string& text) {
    // Only lead bytes are counted, so a character takes one whatever its length in UTF-8. "é\n" is
    // three bytes and counts 1+2=3. "\x01" and DEL count 4, the length of their "\x01" escape.
    size_t n = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            n += c == '\n' || c == '\r' || c == '\t' ? 2 : 4;
        } else {
            n += (c & 0xC0) != 0x80 ? 1 : 0;
        }
    }
    return n;
}

// Well-formed UTF-8 (no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF): what JSON and a database's
// text column hold. A CSV cell could hold any bytes.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        unsigned lowest = 0;
        unsigned value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, lowest = 0x80, value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, lowest = 0x800, value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, lowest = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // i is below size here, so the subtraction cannot wrap. A lead byte with too few bytes
        // after it fails.
        if (text.size() - i - 1 < more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        // F4 90 80 80 decodes past 0x10FFFF and fails here, as does any code point in D800–DFFF.
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

bool CheckText(const char* name, FieldRule rule, const char* sqlType, const std::string& text, std::string* why) {
    // The checks run in this order: NUL, then UTF-8, then length, then the field's rule. The first
    // failure sets *why.
    if (text.find('\0') != std::string::npos) {
        *why = Field(name) + " holds a NUL character, which no database keeps";
        return false;
    }
    if (!IsUtf8(text)) {
        *why = Field(name) + " is not UTF-8 text";
        return false;
    }
    size_t limit = FieldTextLimit(sqlType);
    // A limit of 0 (a type that is not VARCHAR) means no length check.
    if (limit > 0 && Characters(text) > limit) {
        *why = Field(name) + " is longer than " + std::to_string(limit) + " characters";
        return false;
    }
    if (rule == FieldRule::UTC) {
        UtcTime time;
        if (!ParseUtcTime(text, &time)) {
            *why = Field(name) + " is not a UTC time (" + text + ")";
            return false;
        }
    } else if (rule == FieldRule::OUTCOME) {
        // The match is exact and case-sensitive against the texts StepOutcomeTexts lists.
        const std::vector<std::string>& known = StepOutcomeTexts();
        bool found = false;
        for (const std::string& outcome : known) {
            found = found || outcome == text;
        }
        if (!found) {
            *why = Field(name) + " is not a step outcome (" + text + ")";
            return false;
        }
    }
    return true;
}

bool CheckWhole(const char* name, FieldRule rule, long long value, std::string* why) {
    // ORDINAL fields start at 1, the others at 0. The INT_MAX bound lets callers cast to int
    // afterwards.
    long long lowest = rule == FieldRule::ORDINAL ? 1 : 0;
    if (value < lowest) {
        *why = Field(name) + " is below " + std::to_string(lowest);
        return false;
    }
    if (value > INT_MAX) {
        *why = Field(name) + " is above " + std::to_string(INT_MAX);
        return false;
    }
    return true;
}

// Digits only, with no sign: "-1" is no count.
bool ParseWhole(const std::string& text, long long* value) {
    // At most 18 digits keeps strtoll below LLONG_MAX. A larger value such as "99999999999" passes
    // here and then fails CheckWhole's INT_MAX test.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool CheckSeconds(const char* name, double value, std::string* why) {
    // Rejects NaN, the infinities and negative values.
    if (!std::isfinite(value) || value < 0) {
        *why = Field(name) + " is not a number of seconds";
        return false;
    }
    return true;
}

// A decimal as JSON writes one: digits, a fraction, an exponent; no sign,
// no "inf", no "0x".
bool ParseDecimal(const std::string& text, double* value) {
    size_t at = 0;
    auto digits = [&]() {
        size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at > from;
    };
    // A leading digit is needed, so ".5" fails. A dot needs a digit after it, so "5." fails too.
    if (!digits()) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) {
            return false;
        }
    }
    // The exponent may carry a sign. "1e400" parses, strtod gives infinity for it, and
    // CheckSeconds then rejects it.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (!digits()) {
            return false;
        }
    }
    if (at != text.size()) {
        return false;
    }
    *value = std::strtod(text.c_str(), nullptr);
    return true;
}
}  // namespace

size_t FieldTextLimit(const char* sqlType) {
    const char prefix[] = "VARCHAR(";
    // "VARCHAR(255)" gives 255: strtoul stops at the ')'. Any other type gives 0.
    if (std::strncmp(sqlType, prefix, sizeof prefix - 1) != 0) {
        return 0;
    }
    return static_cast<size_t>(std::strtoul(sqlType + sizeof prefix - 1, nullptr, 10));
}

double KeptSeconds(double seconds) {
    // 41.50004 keeps 41.5. For about 1e305 and up, the product overflows to infinity, so the input
    // is returned as it came.
    double kept = std::round(seconds * 10000.0) / 10000.0;
    return std::isfinite(kept) ? kept : seconds;  // beyond that, the digits are not kept anyway
}

std::string SecondsText(double seconds) {
    // The JSON library writes the shortest text that reads back, so CSV and JSON cells carry the
    // same digits.
    return nlohmann::json(KeptSeconds(seconds)).dump();
}

bool ReadTextCell(const char* name, FieldRule rule, Presence presence, const char* sqlType, const std::string* cell,
                  std::string* value, std::string* why) {
    // Only nullptr is absent. An empty string is a present text and must pass CheckText, and it
    // fails there for UTC and OUTCOME fields.
    if (cell == nullptr) {
        return Missing(name, presence, why);
    }
    if (!CheckText(name, rule, sqlType, *cell, why)) {
        return false;
    }
    *value = *cell;
    return true;
}

bool ReadIntCell(const char* name, FieldRule rule, Presence presence, const std::string* cell, int* value,
                 std::string* why) {
    // An empty cell counts as absent unless the field is required. A required empty cell goes on
    // to ParseWhole and fails as "not a whole number".
    if (cell == nullptr || (cell->empty() && presence != Presence::REQUIRED)) {
        return Missing(name, presence, why);
    }
    long long whole = 0;
    if (!ParseWhole(*cell, &whole)) {
        *why = Field(name) + (!cell->empty() && (*cell)[0] == '-' ? " is below 0" : " is not a whole number");
        if (!cell->empty() && (*cell)[0] == '-' && rule == FieldRule::ORDINAL) {
            *why = Field(name) + " is below 1";
        }
        return false;
    }
    if (!CheckWhole(name, rule, whole, why)) {
        return false;
    }
    *value = static_cast<int>(whole);
    return true;
}

bool ReadIntCell(const char* name, FieldRule rule, Presence presence, const std::string* cell,
                 std::optional<int>* value, std::string* why) {
    // Unlike the plain overload, an empty cell here clears the value, and a required field reports
    // "is missing".
    if (cell == nullptr || cell->empty()) {
        value->reset();
        return Missing(name, presence, why);
    }
    int whole = 0;
    if (!ReadIntCell(name, rule, presence, cell, &whole, why)) {
        return false;
    }
    *value = whole;
    return true;
}

bool ReadDoubleCell(const char* name, Presence presence, const std::string* cell, double* value, std::string* why) {
    if (cell == nullptr) {
        return Missing(name, presence, why);
    }
    double number = 0;
    // An empty cell in the plain overload is present and fails ParseDecimal. The optional overload
    // treats it as absent.
    if (!ParseDecimal(*cell, &number) || !CheckSeconds(name, number, why)) {
        *why = Field(name) + " is not a number of seconds";
        return false;
    }
    *value = number;
    return true;
}

bool ReadDoubleCell(const char* name, Presence presence, const std::string* cell, std::optional<double>* value,
                    std::string* why) {
    if (cell == nullptr || cell->empty()) {
        value->reset();
        return Missing(name, presence, why);
    }
    double number = 0;
    if (!ReadDoubleCell(name, presence, cell, &number, why)) {
        return false;
    }
    *value = number;
    return true;
}

bool ReadBoolCell(const char* name, Presence presence, const std::string* cell, bool* value, std::string* why) {
    if (cell == nullptr) {
        return Missing(name, presence, why);
    }
    // Only the two exact result texts are accepted. Any other spelling or letter case fails.
    if (*cell != ResultText(true) && *cell != ResultText(false)) {
        *why = Field(name) + " is neither " + ResultText(true) + " nor " + ResultText(false);
        return false;
    }
    *value = *cell == ResultText(true);
    return true;
}

bool ReadTextJson(const char* name, FieldRule rule, Presence presence, const char* sqlType, const nlohmann::json* json,
                  std::string* value, std::string* why) {
    if (json == nullptr) {
        return Missing(name, presence, why);
    }
    // The type is checked before the text rules. A number in a UTC field gets the UTC message.
    if (!json->is_string()) {
        *why = Field(name) + (rule == FieldRule::UTC ? " is not a UTC time" : " is not text");
        return false;
    }
    return ReadTextCell(name, rule, presence, sqlType, &json->get_ref<const std::string&>(), value, why);
}

bool ReadIntJson(const char* name, FieldRule rule, Presence presence, const nlohmann::json* json, int* value,
                 std::string* why) {
    if (json == nullptr) {
        return Missing(name, presence, why);
    }
    if (json->is_number_unsigned()) {
        unsigned long long big = json->get<unsigned long long>();
        // Values above LLONG_MAX are clamped so they reach CheckWhole as too large instead of
        // wrapping to negative.
        if (!CheckWhole(name, rule, big > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : big, why)) {
            return false;
        }
    } else if (json->is_number_integer()) {
        if (!CheckWhole(name, rule, json->get<long long>(), why)) {
            return false;
        }
    } else {
        *why = Field(name) + " is not a whole number";
        return false;
    }
    *value = json->get<int>();
    return true;
}

bool ReadIntJson(const char* name, FieldRule rule, Presence presence, const nlohmann::json* json,
                 std::optional<int>* value, std::string* why) {
    // JSON null counts as absent only in the optional overloads. The plain ones reject it as the
    // wrong type.
    if (json == nullptr || json->is_null()) {
        value->reset();
        return Missing(name, presence, why);
    }
    int whole = 0;
    if (!ReadIntJson(name, rule, presence, json, &whole, why)) {
        return false;
    }
    *value = whole;
    return true;
}

bool ReadDoubleJson(const char* name, Presence presence, const nlohmann::json* json, double* value, std::string* why) {
    if (json == nullptr) {
        return Missing(name, presence, why);
    }
    // is_number accepts integers too: 3 reads as 3.0.
    if (!json->is_number()) {
        *why = Field(name) + " is not a number of seconds";
        return false;
    }
    double number = json->get<double>();
    if (!CheckSeconds(name, number, why)) {
        return false;
    }
    *value = number;
    return true;
}

bool ReadDoubleJson(const char* name, Presence presence, const nlohmann::json* json, std::optional<double>* value,
                    std::string* why) {
    if (json == nullptr || json->is_null()) {
        value->reset();
        return Missing(name, presence, why);
    }
    double number = 0;
    if (!ReadDoubleJson(name, presence, json, &number, why)) {
        return false;
    }
    *value = number;
    return true;
}

bool ReadBoolJson(const char* name, Presence presence, const nlohmann::json* json, bool* value, std::string* why) {
    if (json == nullptr) {
        return Missing(name, presence, why);
    }
    // A JSON true or false is refused. Only the result's text is accepted.
    if (!json->is_string()) {
        *why = Field(name) + " is neither passed nor failed";
        return false;
    }
    return ReadBoolCell(name, presence, &json->get_ref<const std::string&>(), value, why);
}

std::optional<std::string> CellText(const std::string& value) {
    return value;
}

std::optional<std::string> CellText(int value) {
    return std::to_string(value);
}

std::optional<std::string> CellText(const std::optional<int>& value) {
    // An empty optional becomes no cell, which the database takes as NULL.
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

std::optional<std::string> CellText(double value) {
    // Written through SecondsText, so the cell holds KeptSeconds' rounding, not the raw double.
    return SecondsText(value);
}

std::optional<std::string> CellText(const std::optional<double>& value) {
    return value ? std::optional<std::string>(SecondsText(*value)) : std::nullopt;
}

std::optional<std::string> CellText(bool value) {
    return std::string(ResultText(value));
}
