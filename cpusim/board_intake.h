// Bytes from the tool as they come off the line, one at a time: gathered
// into frames (frame_gatherer.h), each junk run and frame logged in the
// transcript, each frame handed to the session once the line has carried it.
#pragma once

#include <cstdint>

// Forgets any frame half gathered.
void ResetIntake();
void TakeLineByte(uint8_t byte, int64_t arrivalNs);
