// The operating system as the tools see it: one serial port per process, the
// console and the error box. Two backends provide it (Win32 and POSIX); the
// link layer and the tools above it never know which one they run on.
#pragma once

#include <cstdint>

// Prepares the console text conversion; called once before anything is shown.
void PlatformStartup();

// Opens port number n for reading and writing, exclusively: a port that another
// program holds does not open. False when the port cannot be opened.
bool PlatformOpenPort(int portNumber);
// True when a command-line argument names a device by itself instead of a
// port number (a path, where the system names serial devices by path).
bool PlatformIsDevicePath(const char* argument);
// Opens the device named by such an argument as PlatformOpenPort opens a port.
bool PlatformOpenDevice(const char* path);
// Why the last open or set-up step failed, for the user, such as
// "/dev/ttyUSB0: Permission denied"; "" where the messages carry no reason.
const char* PlatformPortFailureReason();
// Asks for driver queues of the given sizes. False on failure.
bool PlatformSizeQueues(int inputBytes, int outputBytes);
// 115200 baud, 8 data bits, no parity, one stop bit, raw bytes, no flow
// control of any kind, DTR and RTS on. False on failure.
bool PlatformSetLine();
// Reads give up after 5 ms a byte + 50 ms, writes likewise; on Windows under
// GLYPH_RECEIVE=wait, reads instead return with what is queued or with the
// first byte to arrive. False on failure.
bool PlatformSetTimeouts();
// Selects the transmit-queue-empty event (never waited on). False on failure.
bool PlatformSetEventMask();
// Drops every received byte not yet read; output is untouched.
bool PlatformPurgeInput();
void PlatformClosePort();

// What the port calls below give once the system has said that the device
// itself is gone (unplugged, removed, its other end closed): nothing can
// arrive on this port again.
constexpr int PORT_GONE = -2;

// The number of received bytes waiting to be read, clearing any line-error
// state. 0 when none are waiting or the query fails for a passing reason,
// PORT_GONE when the device is gone. A backend may sleep or yield here until
// input arrives, but never reports bytes that are not there; bytes it took
// from the driver while waiting count as waiting and are the first ones that
// PlatformReadPort gives. `needed` (1 or more) is how many more bytes the
// frame being gathered must bring at least: a backend that waits may wait
// for that many at once, within its bound, since fewer cannot end the frame.
int PlatformBytesWaiting(int needed);
// Reads up to count bytes that are waiting; the count read, -1 on a failure
// that may pass, or PORT_GONE.
int PlatformReadPort(uint8_t* buffer, int count);
// Writes the bytes in order, all of them; the count written, fewer when the
// line took no more.
int PlatformWritePort(const uint8_t* bytes, int count);

// A modal error message with the given caption (UTF-16 texts).
void PlatformShowError(const char16_t* caption, const char16_t* text);
// Waits for one key press without echo; goes on at once at end of input.
void PlatformWaitKey();
// Writes Shift_JIS console text to standard output, converted where the
// console expects another encoding.
void PlatformConsoleWrite(const char* text, int length);
// Writes bytes to standard error unchanged, for programs that read them.
void PlatformErrorWrite(const char* bytes, int length);
