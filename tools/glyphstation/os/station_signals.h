// The signals the station acts on: Ctrl+C, a closed terminal or window and a
// request to end set a flag instead of ending the station, which then stops
// its tools and records them; a continue after a stop (Ctrl+Z, fg) and a
// resized window are noted for the fixture's screen and keys. Two backends
// (station_signals_posix.cpp, station_signals_win32.cpp), picked by the build.
#pragma once

void CatchInterrupt();
bool InterruptRequested();
// The exit status that tells how the station was ended: 130 for Ctrl+C, 129
// for a closed terminal or window, 143 for a request to end.
int InterruptExitStatus();

// True once after the station was stopped and continued (the shell may have
// put the terminal back into line mode meanwhile, and written over the
// screen); false where the system has no such stop.
bool TakeContinued();
// True once after the window changed its size (where the system tells it;
// the screen also compares the size on each redraw).
bool TakeResized();
