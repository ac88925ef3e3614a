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
// Bytes the board sent that have not reached the tool yet, as far as this
// end can see: on POSIX what the tool has not read from the pty; on Windows
// what the port has not put on the wire (the far end's unread bytes cannot be
// seen from here).
int BytesNotYetWithTool();

// Several boards in one process: each serves one of these ports from a
// thread of its own. UseBoardPort(k) makes port k (0 to MAX_BOARD_PORTS - 1)
// the calling thread's, for every call above; a thread starts on port 0.
constexpr int MAX_BOARD_PORTS = 256;
void UseBoardPort(int k);
// The calling thread's port, for a writer that works for several boards.
void* CurrentBoardPort();
// Puts what fits of n bytes on that port without waiting: the count put (0
// while the line is full), -1 when the line failed.
int WriteBoardPortNow(void* port, const uint8_t* bytes, int n);
