// The serial side of the link layer: the run's one port, sending built frames
// and gathering whole received frames in the static FrameBuffer. Bytes read
// after a frame's closing flag wait in ChunkBuffer for the next frame.
#pragma once

#include <cstdint>

#include "frame_codec.h"
#include "port_device.h"

constexpr int PORT_QUEUE_SIZE = 2048;
// Room for a device path as caption, terminator included; longer ones are cut.
constexpr int DEVICE_CAPTION_LENGTH = 4096;
// What SendFrame and ReceiveFrame give when the line failed for good: the
// port is gone, or a frame could not be put on the line whole.
constexpr int LINE_FAILED = -1;

extern uint8_t FrameBuffer[FRAME_BUFFER_SIZE];
extern uint8_t ChunkBuffer[FRAME_BUFFER_SIZE];

// 1 when port p is open and configured; 0 after showing why not.
int OpenCommPort(int portNumber);
// The same for a device named by path; the path is the messages' caption.
int OpenCommDevice(const char* path);
// Stuffs the decoded frame of n bytes in FrameBuffer and writes it. Returns
// the stuffed length, 0 when the frame cannot be stuffed within the buffer
// (nothing is written then), or LINE_FAILED when it did not go out whole.
int SendFrame(int n);
// Writes the stuffed bytes; false when the line did not take all of them.
bool SendStuffedFrame(const uint8_t* bytes, int count);
// Waits, without time limit, for a whole frame and returns its decoded length;
// FrameBuffer then holds the decoded frame. A frame ends at the first flag
// at raw index 7 or later. LINE_FAILED when the port is gone.
int ReceiveFrame();
// The same for a frame the caller expects to decode to `length` bytes or
// more; its raw form is at least as long, so the port may wait for that many
// bytes at once. An expectation the board does not meet (a shorter frame)
// costs time, at most the port's wait bound, never a byte.
int ReceiveFrameOfAtLeast(int length);

// The caption and text of the last port message shown (empty before any).
void GetPortMessage(const char16_t** caption, const char16_t** text);

// Forgets bytes read from the port but not yet gathered into a frame, as the
// purge of OpenCommPort does.
void DropUnreadBytes();

// "COM<n>" as the UTF-16 caption of the port's message boxes.
void FormatPortName(int portNumber, char16_t name[PORT_NAME_LENGTH]);
