// Finding the secrets by the names of their keys, in the connection string
// and in the text alike: a driver manager that cannot parse a connection
// string quotes it back in part, braces unclosed and all.
#include "db_secrets.h"

#include <algorithm>
#include <vector>

#include "connection_string.h"

namespace {
// A key whose value is a secret: PWD, Password, Passwd, a token, a secret.
bool SecretKey(const std::string& key) {
    std::string k = LowerAscii(key);
    return k.find("pwd") != std::string::npos || k.find("pass") != std::string::npos ||
           k.find("secret") != std::string::npos || k.find("token") != std::string::npos;
}

// Each "key = value" whose key is a secret's: calls `found(start, end)` on
// the value's bytes.
template <typename Found>
void EachSecretValue(const std::string& text, bool running, Found found) {
    EachAttribute(text, running, [&](const std::string& key, size_t start, size_t end) {
        if (end > start && SecretKey(key)) {
            found(start, end);
        }
    });
}
}  // namespace

std::string WithoutSecrets(const std::string& text, const std::string& connection) {
    // The connection's secrets wherever they show, quoted or cut into any
    // other text; too short a value would hide ordinary words instead.
    std::vector<std::string> secrets;
    EachSecretValue(connection, false, [&](size_t start, size_t end) {
        std::string value = connection.substr(start, end - start);
        secrets.push_back(value);
        if (value.size() > 2 && value.front() == '{' && value.back() == '}') {
            secrets.push_back(value.substr(1, value.size() - 2));
        }
    });
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string result = text;
    for (const std::string& secret : secrets) {
        if (secret.size() < 3) {
            continue;
        }
        for (size_t at = result.find(secret); at != std::string::npos; at = result.find(secret, at + 3)) {
            result.replace(at, secret.size(), "***");
        }
    }
    // Then any "pwd=..." the text spells itself, whatever its value.
    std::string scrubbed;
    size_t copied = 0;
    EachSecretValue(result, true, [&](size_t start, size_t end) {
        if (start < copied) {
            return;
        }
        scrubbed += result.substr(copied, start - copied) + "***";
        copied = end;
    });
    return scrubbed + result.substr(copied);
}
