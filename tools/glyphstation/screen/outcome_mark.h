// How a slot's outcome reads at a glance: a tone (passed, failed, waiting
// for the operator), shown as a two-character mark that survives without
// colour (NO_COLOR, a monochrome console, a colour-blind operator) and, where
// the terminal has colour, as the row's colour.
#pragma once

#include <string>

struct Slot;

enum class Tone { NONE, PASSED, FAILED, WAITING };

// "ok", "XX", "!!", or two blanks: the same width for every tone.
const char* ToneMark(Tone tone);
// The escape that starts the tone's colour (green, red, amber); empty for
// NONE. The redraw puts it before a line already cut to the window, and
// resets after it.
const char* ToneColour(Tone tone);
// Colour is wanted on a terminal unless NO_COLOR is set (to anything but
// the empty text) or the terminal says it is a dumb one.
bool ColourWanted();

// A round's board that is done: passed, or anything else (failed, no port,
// interrupted, removed) that the operator must look at; NONE while it runs.
Tone RoundTone(const Slot& slot);
// A fixture slot: its last verdict while it shows one; WAITING where only
// the operator moves it on (a board in place waiting for its key, or, while
// records are held back, a board that arrived and cannot start).
Tone FixtureTone(const Slot& slot, bool recordsHeld);
