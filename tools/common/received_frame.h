// The board's answers as both exchanges take them, and their frames to it.
#pragma once

#include <cstdint>

#include "frame_codec.h"

// Waits for the board's next frame, expected to decode to `expected` bytes
// or more (a guess that only lets the port wait for more bytes at once).
// False, after MSG_CRC_ERROR, when the frame fails its check: nothing of it
// may be read then; false after MSG_PORT_ERROR when the port is gone. *n gets
// the decoded length of the frame now in FrameBuffer.
bool ReceiveCheckedFrame(int* n, int expected = MIN_FRAME_LENGTH);
// Sends the frame of n bytes built in FrameBuffer: its stuffed length, 0 when
// it cannot be stuffed (nothing sent, nothing printed), or LINE_FAILED after
// MSG_PORT_ERROR when it did not go out whole. Each failure is noted as the
// run's ending (run_outcome.h), as are those of the functions below.
int SendCheckedFrame(int n);
// Sends stuffed bytes again; false after MSG_PORT_ERROR when they did not
// all go out.
bool SendCheckedStuffedFrame(const uint8_t* bytes, int count);
// Prints MSG_CPU_ERROR with the text of the ERROR frame of n bytes in
// FrameBuffer, and notes it as the run's ending unless the run goes on.
void PrintBoardError(int n);
