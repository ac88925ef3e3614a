// The pseudo-terminal backend of the board's line (board_line.h): writes
// and reads on the master side, optionally at a real line rate (10 bit
// times per byte) and with noise.
#pragma once

#include <cstdint>

#include "board_line.h"

// baud 0 means no pacing. slaveFd is the board's own handle on the tool's
// side, through which it sees what the tool has not read yet.
void InitLine(int masterFd, int slaveFd, long baud);
// Waits for bytes from the tool and returns how many were read (noise
// included) with the time they arrived; 0 once a stop signal arrived, -1 when
// the line failed.
int ReceiveFromLine(uint8_t* buffer, int capacity, int64_t* arrivalNs);
// Waits, up to a bound (or a stop signal), until the tool has read every
// byte sent so far and the line has stayed quiet for a moment: a board that
// ends by itself lets its last answer reach the tool before it hangs up.
void WaitForToolToRead();
