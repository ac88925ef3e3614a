// What a port number names: "COM<n>" on every system, and the device a
// program opens for it, which only the platform knows.
#pragma once

#include <cstddef>

// The longest name of a port number ("COM-2147483648") with its NUL.
constexpr int PORT_NAME_LENGTH = 15;

// "COM<n>": the port's name in messages, captions and labels.
void PortNumberName(int portNumber, char name[PORT_NAME_LENGTH]);
// The device a program opens for port n: on POSIX the environment variable
// COM<n> when it is set and not empty, else /dev/ttyS<n-1>; on Windows COM<n>
// (opened through the device namespace). False, with nothing promised in
// `device`, when the name does not fit `size`: a cut name could name another
// device.
bool PortNumberDevice(int portNumber, char* device, size_t size);
