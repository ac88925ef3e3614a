// The prompt's loop over the console seam, and the meaning of an answer.
#include "again_prompt.h"

#include <cctype>

#include "console.h"
#include "station_signals.h"

AgainAnswer ReadAgainAnswer(const std::string& line) {
    size_t first = 0;
    size_t last = line.size();
    // Blanks are trimmed from both ends and the rest lowercased, so "  Quit\n" is read as "quit";
    // the cast keeps bytes above 127 valid for isspace and tolower.
    while (first < last && std::isspace(static_cast<unsigned char>(line[first]))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(line[last - 1]))) {
        --last;
    }
    std::string word;
    for (size_t i = first; i < last; ++i) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
    }
    // A bare Enter, or a line of only blanks, trims to nothing and means another round.
    if (word.empty()) {
        return AgainAnswer::NEXT_ROUND;
    }
    // Only whole-word matches end: "qq" or "quit!" is asked again.
    for (const char* end : {"q", "quit", "exit", "n", "no"}) {
        if (word == end) {
            return AgainAnswer::END;
        }
    }
    return AgainAnswer::ASK_AGAIN;
}

bool AskForAnotherRound() {
    HideTyping(false);
    // A stray Enter pressed while the round ran cannot start the next one.
    DiscardTypedAhead();
    for (;;) {
        ConsoleWrite("Enter: next boards on the same ports, q: end\n");
        std::string line;
        // End of input or an interrupt ends the rounds without an answer.
        if (!ReadConsoleLine(&line) || InterruptRequested()) {
            return false;
        }
        switch (ReadAgainAnswer(line)) {
            case AgainAnswer::NEXT_ROUND: return true;
            case AgainAnswer::END: return false;
            case AgainAnswer::ASK_AGAIN: ConsoleWrite("\"" + line + "\" is neither Enter nor q.\n"); break;
        }
    }
}
