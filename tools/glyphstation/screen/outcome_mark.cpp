// The tones of the station's rows: which state reads as which, its mark and
// its colour, in one place for the round's rows and the fixture's.
#include "outcome_mark.h"

#include <cstdlib>
#include <cstring>

#include "slot.h"
#include "station_display.h"

const char* ToneMark(Tone tone) {
    switch (tone) {
        case Tone::PASSED: return "ok";
        case Tone::FAILED: return "XX";
        case Tone::WAITING: return "!!";
        case Tone::NONE: break;
    }
    return "  ";
}

const char* ToneColour(Tone tone) {
    // Bold green, bold red on the default background; amber as the 256
    // colour terminals have it, yellow where they do not.
    switch (tone) {
        case Tone::PASSED: return "\x1b[1;32m";
        case Tone::FAILED: return "\x1b[1;31m";
        case Tone::WAITING: return "\x1b[1;33m\x1b[38;5;214m";
        case Tone::NONE: break;
    }
    return "";
}

bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (noColour == nullptr || noColour[0] == '\0') && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

Tone RoundTone(const Slot& slot) {
    if (!slot.done) {
        return Tone::NONE;
    }
    return BoardResult(slot) == "passed" ? Tone::PASSED : Tone::FAILED;
}

Tone FixtureTone(const Slot& slot, bool recordsHeld) {
    switch (slot.fixture.state) {
        case FixtureState::IN_PLACE: return slot.fixture.key != 0 ? Tone::WAITING : Tone::NONE;
        case FixtureState::SETTLING: return recordsHeld ? Tone::WAITING : Tone::NONE;
        case FixtureState::RUNNING: return Tone::NONE;
        case FixtureState::EMPTY:
        case FixtureState::VERDICT: break;
    }
    return slot.fixture.served == 0 ? Tone::NONE : RoundTone(slot);
}
