// The "key=value;..." form of an ODBC connection string, read by the parts
// that look into one: the secrets kept off the screen, the setting a failed
// connect names.
#pragma once

#include <functional>
#include <string>

// Each "key = value" in `text`: calls `found(key, start, end)` with the
// value's bytes [start, end), braces and all. A value runs to its closing
// brace when it opens with one, else to the next ';'; in `running` text (a
// driver's message quoting a connection string) also to a quote, a line end
// or a stray '}'.
void EachAttribute(const std::string& text, bool running,
                   const std::function<void(const std::string& key, size_t start, size_t end)>& found);
// The value of `key` (in any case) in `connection`, its braces taken off;
// empty when it has none.
std::string ConnectionAttribute(const std::string& connection, const std::string& key);
// `text` with ASCII letters in lower case.
std::string LowerAscii(std::string text);
