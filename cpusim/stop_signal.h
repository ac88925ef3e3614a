// SIGINT and SIGTERM (on Windows, Ctrl+C and the console closing) end the
// board cleanly. The handler only records the stop; on POSIX it also wakes
// the main loop through a pipe, so that a wait on the line cannot miss it,
// while the Windows line waits in short steps that look at the flag.
#pragma once

bool InstallStopSignals();
bool StopRequested();
// The signal that asked for the stop, 0 while none has.
int StopSignalNumber();
// POSIX: read end of the wake-up pipe, readable once a stop has arrived.
int StopWakeFd();
