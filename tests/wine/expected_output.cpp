/*
 * Builds the exact console bytes the Windows tools are expected to print by taking the shared
 * Linux texts and putting a carriage return before every newline.
 */
#include "expected_output.h"

#include "console_texts.h"
#include "verifier_texts.h"
#include "writer_texts.h"

namespace winetest {

std::string WindowsLineEnds(const std::string& text) {
    std::string windows;
    for (char c : text) {
        if (c == '\n') {
            windows += '\r';
        }
        windows += c;
    }
    return windows;
}

std::string WriterOutput() {
    return WindowsLineEnds(AckLines(0, 68) + WRITTEN_END);
}

std::string VerifierOutput(const ImagePart& part, const Bytes& served) {
    // Any difference from the part's bytes, including a shorter served buffer, picks the failure
    // banner.
    const char* verdict = served == PartBytes(part) ? MSG_VERIFY_BANNER : MSG_FAILURE_BANNER;
    return WindowsLineEnds(VerifierLines(part, served) + verdict + MSG_PRESS_ANY_KEY);
}

int CountWindowsLines(const std::string& text) {
    int lines = 0;
    // Each search restarts two past the last match, so "a\r\n\r\n" counts 2 and a bare "\n" counts
    // none.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

}  // namespace winetest
