// The station's children: the tools, run as a person would run them, with
// standard input at end of input and both output streams read as they come.
// Two backends (station_children_posix.cpp, station_children_win32.cpp), picked by
// the build; the station above never knows which one it runs on.
#pragma once

#include <string>
#include <vector>

struct ChildProcess;  // owned by the backend

struct ChildLaunch {
    std::string program;                   // full path of the executable
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // NAME=value set on top of ours
};

// Starts the child; nullptr and *error when it cannot be started.
ChildProcess* StartChild(const ChildLaunch& launch, std::string* error);
// Waits up to timeoutMs for output or an end among the children (or for an
// interrupt; with no children, just the time), then gathers whatever output
// is there. Children released before they were gone are finished here.
void WaitForChildren(ChildProcess* const* children, int count, int timeoutMs);
// Output gathered since the last call, standard output and error apart.
void TakeChildOutput(ChildProcess* child, std::string* out, std::string* err);
// True once the child has ended and all its output has been gathered;
// *status then holds its exit status (128 + signal when a signal ended it).
bool ChildEnded(ChildProcess* child, int* status);
// Ends the child at once; ChildEnded then reports it soon after.
void StopChild(ChildProcess* child);
// Stops the child if it still runs and frees it, without waiting: one not
// gone yet is finished by a later WaitForChildren.
void ReleaseChild(ChildProcess* child);
