// The station's own version, as the build found it (git describe at
// configure time), for the `software` field of each record.
#pragma once

const char* StationVersion();
