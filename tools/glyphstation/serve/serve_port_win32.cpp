// The --serve listener's port on Windows: reuse would share a taken port.
#include "serve_port.h"

const bool PORT_REUSE_IS_SAFE = false;
