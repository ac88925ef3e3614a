// What the station needs of the operating system besides its children and
// signals (station_signals.h): the console, text conversion, port devices, the host name
// and appending a record to a file. Two backends (station_system_posix.cpp,
// station_system_win32.cpp), picked by the build.
#pragma once

#include <string>

#include "station_signals.h"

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

// The path of a tool: DIR/NAME, with the platform's executable suffix.
std::string ToolPath(const std::string& directory, const std::string& tool);
// True when the file is a program this system can start; else *reason says
// why not ("No such file or directory", "not executable", ...).
bool ToolRunnable(const std::string& path, std::string* reason);
// One spelling of a device for comparing two ports: links, "..", doubled
// separators (on Windows: the case and a \\.\ prefix) resolved.
std::string CanonicalDevice(const std::string& device);
// The folder of the running station executable (argv[0] as a fallback).
std::string ExecutableDirectory(const char* argv0);
std::string HostName();

// Which file a name leads to now and how long it is: a record file removed,
// replaced by another file or cut shorter is told by these.
struct FileMark {
    bool present = false;
    unsigned long long volume = 0;  // the device (on Windows: the volume's serial number)
    unsigned long long file = 0;    // the inode (on Windows: the file index)
    unsigned long long size = 0;    // bytes; 0 for a device
};
FileMark MarkOfFile(const std::string& path);

// Appends the bytes to the file with one write and flushes them to the disk,
// so that a record is in the file whole or not at all: a write that fails
// part way (a full disk) is cut back off. A file whose last line has no end
// gets one first, so that the bytes start on a line of their own. False and
// *error on failure; on success *after holds the file as the write left it.
bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error);

// Replaces the file's content with `bytes` so that a crash leaves either the
// old content or the new, never a mix: written beside it, flushed to the
// disk, then put in its place. False and *error on failure.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error);
