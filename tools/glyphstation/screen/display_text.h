// Text helpers shared by the round's rows and the fixture's screen.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// The text filled up with spaces to `width` bytes.
std::string Pad(std::string text, size_t width);
// "12.3s".
std::string Seconds(double seconds);
// Seconds from `start` to `now`.
double Since(std::chrono::steady_clock::time_point start,
             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The terminal columns the text takes.
int TextColumns(const std::string& text, bool utf8);
// Cuts a text to at most `limit` terminal columns without splitting a
// character, ending a cut text with "..."; `utf8` tells UTF-8 from Shift_JIS.
std::string CutToColumns(const std::string& text, int limit, bool utf8);

// The text in lines of at most `width` terminal columns, broken at blanks;
// a word longer than a line is broken where the line ends, never inside a
// character.
std::vector<std::string> WrapAtWords(const std::string& text, int width, bool utf8);

// "[########............] 30/69": the blocks done of a step's total as a bar
// of 20 and as numbers, the numbers padded to 8 columns.
std::string StepBar(int done, int total);
std::string BlockCount(int done, int total);

// Lines redrawn in place on a terminal: at most ten times a second, by moving
// the cursor up over the lines drawn before and writing each line again,
// erased to its end. Each line is cut to the width, so none wraps and the
// count of lines to move over stays right.
class RedrawnLines {
public:
    using Time = std::chrono::steady_clock::time_point;
    // True when a redraw is due at `now`: forced, nothing drawn yet, or a
    // tenth of a second since the last.
    bool Due(Time now, bool force) const;
    // The bytes that draw `lines` over the ones drawn before; `columns` is
    // the terminal's width less one. `colours`, when given, holds beside each
    // line the escape that colours it (or nothing), put around the cut line.
    std::string Frame(const std::vector<std::string>& lines, int columns, bool utf8, Time now,
                      const std::vector<std::string>& colours = {});
    // Leaves the lines where they are, for text after them.
    void Forget() { drawn_ = 0; }

private:
    int drawn_ = 0;
    Time last_{};
};
