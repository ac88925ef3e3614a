// Whether a text ends with another: one helper for the station, the tests
// and whoever else builds on the tools' shared base.
#pragma once

#include <string>

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
