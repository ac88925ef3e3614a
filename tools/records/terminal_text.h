// Text from a record shown on a terminal: control characters escaped, so a
// reason can neither cut a line short (a NUL) nor move the cursor, clear the
// screen or retitle the window (ESC sequences).
#pragma once

#include <string>

// Each byte below 0x20 and DEL as "\n", "\r", "\t" or "\x1b"; everything
// else as it is (a backslash too, which Shift_JIS text holds inside its
// characters). The same rule keeps CSV fields to one line.
std::string EscapeControls(const std::string& text);
