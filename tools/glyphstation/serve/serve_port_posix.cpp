// The --serve listener's port on POSIX: reuse only passes lingering connections.
#include "serve_port.h"

const bool PORT_REUSE_IS_SAFE = true;
