// Runs glyphstation as a child for the tests, through the tests' one process
// launcher: arguments, extra environment, standard input at end of input,
// both outputs gathered, every wait bounded. The station is killed when the
// instance goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

class StationProcess {
public:
    // Starts build/bin/glyphstation with LC_ALL=`locale` and the extra
    // NAME=value entries (COM<N>=... for the boards); standard input holds
    // `input`, then ends (or stays open for SendInput when not `closeInput`).
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               const std::string& locale = "C.UTF-8", const std::string& input = "", bool closeInput = true);
    // Types more on standard input, then ends it.
    bool SendLastInput(const std::string& input);
    pid_t Pid() const { return child_.Pid(); }
    // Waits until standard output holds `text` `count` times; false when the
    // bound passed or the station ended first.
    bool WaitForOutput(const std::string& text, int count, std::chrono::milliseconds bound);
    // Waits for the end: the exit status, 128 + signal, or -1 when the bound
    // passed (the station is then killed).
    int Wait(std::chrono::milliseconds bound);
    std::string Out() const { return child_.Stdout(); }
    std::string Err() const { return child_.Stderr(); }

private:
    testsupport::ChildProcess child_;
};

// The station run to its end within `bound`: exit status (-1 at the bound).
struct StationResult {
    int status = -1;
    std::string out;
    std::string err;
};
StationResult RunStation(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         std::chrono::milliseconds bound = std::chrono::seconds(60), const std::string& input = "");

// Every direct child process of `pid` now, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid);
