// What the station needs of the operating system besides its children: the
// console, the interrupt key, text conversion, port devices, the host name
// and appending a record to a file. Two backends (station_system_posix.cpp,
// station_system_win32.cpp), picked by the build.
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

// Ctrl+C (and a request to end) sets a flag instead of ending the station.
void CatchInterrupt();
bool InterruptRequested();

// Shift_JIS (code page 932) text as UTF-8; bytes that do not convert read '?'.
std::string ShiftJisToUtf8(const std::string& sjis);

// The device a tool opens for port n: the variable COM<n>, else /dev/ttyS<n-1>
// (on Windows: COM<n>).
std::string PortDevice(int portNumber);
// The path of a tool: DIR/NAME, with the platform's executable suffix.
std::string ToolPath(const std::string& directory, const std::string& tool);
// The folder of the running station executable (argv[0] as a fallback).
std::string ExecutableDirectory(const char* argv0);
std::string HostName();

// Appends the bytes to the file with one write and flushes them to the disk,
// so that a record is in the file whole or not at all. False and *error on failure.
bool AppendWhole(const std::string& path, const std::string& bytes, std::string* error);
