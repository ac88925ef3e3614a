// How the --serve listener treats its port on this system.
#pragma once

// Whether the listener may ask to take its port while connections of an
// earlier one linger (SO_REUSEADDR), so that a restarted station gets its
// port back at once: on POSIX that is all it means; on Windows it would let
// a second listener share a port already taken.
extern const bool PORT_REUSE_IS_SAFE;
