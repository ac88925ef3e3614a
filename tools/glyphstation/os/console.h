// The console the station runs in: its size and whether it is UTF-8, writing
// and reading lines, hiding what is typed, single keys as they are pressed,
// and the tools' Shift_JIS shown as UTF-8. Two backends (console_posix.cpp,
// console_win32.cpp), picked by the build.
#pragma once

#include <string>

// Prepares the console; true when standard output is a terminal that takes
// cursor movement (on Windows: virtual-terminal mode switched on).
bool StartConsole();
// The terminal's width in columns and height in lines (80 and 24 when they
// cannot be told).
int ConsoleColumns();
int ConsoleLines();
// True when the user's locale writes UTF-8.
bool ConsoleIsUtf8();
// Writes to standard output, all of it, at once.
void ConsoleWrite(const std::string& text);
// Reads one line from standard input (Enter); false at end of input.
bool ReadConsoleLine(std::string* line);
// Keys typed on a terminal while boards run are not echoed over the rows;
// what was typed ahead is thrown away before a question, so that a key
// pressed during a round never answers the prompt after it.
void HideTyping(bool hide);
void DiscardTypedAhead();
// Single keys as they are pressed, not echoed and without Enter, for the
// fixture's slot keys: true when standard input is a terminal that now
// gives them; else false and *whyNot says why none can come. ReadKey returns
// the next key waiting, or -1 when none does; it never waits, and puts the
// terminal back into the key mode when something else (a shell after a
// stop and continue) changed it.
bool StartKeyInput(std::string* whyNot);
int ReadKey();

// Shift_JIS (code page 932) text as UTF-8; bytes that do not convert read '?'.
std::string ShiftJisToUtf8(const std::string& sjis);
