// The version text the build passes in; only this file is rebuilt for it.
#include "station_version.h"

#ifndef GLYPH_STATION_VERSION
#define GLYPH_STATION_VERSION "unknown"
#endif

const char* StationVersion() {
    return "glyphstation " GLYPH_STATION_VERSION;
}
