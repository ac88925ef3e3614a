// Text helpers of the station's screens: padding, seconds, and cutting a
// text to the terminal's width by the columns its characters take.
#include "display_text.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int BAR_WIDTH = 20;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

// The bytes and the terminal columns of the character at text[i]: UTF-8
// (three bytes and more are the wide Japanese characters here), or Shift_JIS
// (two-byte characters are wide, one-byte half-width kana are not).
void Character(const std::string& text, size_t i, bool utf8, size_t* bytes, int* columns) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *bytes = 1;
    *columns = 1;
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
        // A colour's escape takes no column: up to its final letter.
        size_t end = i + 2;
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) {
            ++end;
        }
        *bytes = std::min(end + 1, text.size()) - i;
        *columns = 0;
        return;
    }
    if (utf8 && c >= 0xC0) {
        *bytes = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        *columns = *bytes >= 3 ? 2 : 1;
    } else if (!utf8 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
        *bytes = 2;
        *columns = 2;
    }
}
}  // namespace

std::string Pad(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

double Since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

int TextColumns(const std::string& text, bool utf8) {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        size_t bytes;
        int columns;
        Character(text, i, utf8, &bytes, &columns);
        width += columns;
        i += bytes;
    }
    return width;
}

// Cuts a text to at most `limit` terminal columns without splitting a
// character, ending a cut text with "...".
std::string CutToColumns(const std::string& text, int limit, bool utf8) {
    int width = 0;
    size_t i = 0;
    size_t fits = 0;  // bytes that fit with room for "..."
    while (i < text.size()) {
        size_t bytes;
        int columns;
        Character(text, i, utf8, &bytes, &columns);
        if (width + columns <= limit - 3) {
            fits = i + bytes;
        }
        width += columns;
        i += bytes;
        if (width > limit) {
            return text.substr(0, fits) + "...";
        }
    }
    return text;
}

std::vector<std::string> WrapAtWords(const std::string& text, int width, bool utf8) {
    std::vector<std::string> lines(1);
    int used = 0;  // columns of the line being filled
    size_t i = 0;
    while (i < text.size()) {
        size_t blank = text.find(' ', i);
        std::string word = text.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
        i = blank == std::string::npos ? text.size() : blank + 1;
        int columns = TextColumns(word, utf8);
        if (used > 0 && used + 1 + columns > width) {
            lines.emplace_back();
            used = 0;
        }
        if (used > 0) {
            lines.back() += " ";
            ++used;
        }
        // A word wider than a whole line: cut where the line ends.
        for (size_t at = 0; at < word.size();) {
            size_t bytes;
            int wide;
            Character(word, at, utf8, &bytes, &wide);
            if (used + wide > width && used > 0) {
                lines.emplace_back();
                used = 0;
            }
            lines.back() += word.substr(at, bytes);
            used += wide;
            at += bytes;
        }
    }
    return lines;
}

std::string StepBar(int done, int total) {
    int filled = total > 0 ? done * BAR_WIDTH / total : 0;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(BAR_WIDTH - filled), '.') + "]";
}

std::string BlockCount(int done, int total) {
    return Pad(std::to_string(done) + "/" + std::to_string(total), 8);
}

bool RedrawnLines::Due(Time now, bool force) const {
    return force || drawn_ == 0 || now - last_ >= REDRAW_INTERVAL;
}

std::string RedrawnLines::Frame(const std::vector<std::string>& lines, int columns, bool utf8, Time now,
                                const std::vector<std::string>& colours) {
    std::string frame;
    if (drawn_ > 0) {
        frame += "\x1b[" + std::to_string(drawn_) + "A";
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = CutToColumns(lines[i], columns, utf8);
        if (i < colours.size() && !colours[i].empty()) {
            line = colours[i] + line;
        }
        if (line.find('\x1b') != std::string::npos) {
            line += "\x1b[0m";  // no colour left on past the line
        }
        frame += "\r" + line + "\x1b[K\n";
    }
    if (static_cast<int>(lines.size()) < drawn_) {
        frame += "\x1b[J";  // a shorter frame leaves none of the last one's lines below it
    }
    drawn_ = static_cast<int>(lines.size());
    last_ = now;
    return frame;
}
