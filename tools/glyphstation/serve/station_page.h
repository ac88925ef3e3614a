// The page --serve shows: one self-contained HTML document (its styles and
// script inline, nothing fetched from elsewhere) that draws the station from
// its event stream.
#pragma once

extern const char STATION_PAGE[];
