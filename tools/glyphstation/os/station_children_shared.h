// What the two children backends share, kept once: the output gathered from a
// child's two streams until the station takes it, and the environment a
// child gets.
#pragma once

#include <string>
#include <vector>

#include "station_children.h"

// A stopped tool is gone within milliseconds; one whose pipes are still held
// open (a process that left its group or job, or hangs in the kernel) past
// this bound is taken as ended all the same.
constexpr int STOP_GRACE_MS = 3000;

// Standard output and standard error as gathered, not yet taken.
struct GatheredOutput {
    std::string streams[2];
    bool Empty() const { return streams[0].empty() && streams[1].empty(); }
};

// The gathered output of a child, as its backend keeps it.
GatheredOutput* OutputOf(ChildProcess* child);

// `ours` (NAME=value entries) with each entry of `extra` in place of the one
// of the same name, `extra` last; names compared without case where
// `ignoreCase` (Windows).
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& ours, const std::vector<std::string>& extra,
                                           bool ignoreCase);
