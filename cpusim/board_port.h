// The board's end of the serial line, behind board_port_<platform>.cpp. On
// POSIX it is a fresh pseudo-terminal pair: the tools open its slave side.
// On Windows it is a serial port named with --port, one end of a null-modem
// pair (a cable, or a virtual pair) whose other end the tools open.
#pragma once

#include <cstdint>

// For --help: what the board opens, after "Simulated CPU board at the far
// end of the tools' serial line. ", and the option lines about its port.
extern const char BOARD_PORT_INTRO[];
extern const char BOARD_PORT_OPTIONS[];

// Opens the line in raw mode at 115200 baud, 8N1, no flow control.
// portName is --port and linkPath --link, null when not given. Reports
// failures on standard error.
bool OpenBoardPort(const char* portName, const char* linkPath);
// The port the tools open: the pty's slave device, or the COM port.
const char* BoardPortName();
void CloseBoardPort();
// Waits for bytes from the tool: the count read, 0 once a stop signal has
// arrived, -1 when the line failed.
int ReadBoardPort(uint8_t* buffer, int capacity);
// Writes all n bytes, waiting while the line is full; false when a stop
// signal or a failure cut it short.
bool WriteBoardPort(const uint8_t* bytes, int n);
// Waits, up to a bound (or a stop signal), until the tool has been given
// every byte sent so far and the line has stayed quiet for a moment: a board
// that ends by itself lets its last answer reach the tool before it hangs up.
void WaitForToolToRead();
