// The one way tests start a program and watch it: in a process group of its
// own, so that a run which outlasts its timeout goes with everything it
// started; standard output and error in files, standard input a pipe the
// test holds. The board process, the real tools and the Wine runs all start
// through it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// WaitForExit's answer while the child still runs.
constexpr int STILL_RUNNING = -1;

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();  // kills the group if the child still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is a full path; env holds KEY=VALUE; cwd empty keeps ours.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& cwd = std::string());
    bool SendInput(const std::string& bytes);
    void CloseInput();
    // The exit status, 128 + signal, or STILL_RUNNING when the timeout
    // passed first.
    int WaitForExit(std::chrono::milliseconds timeout);
    // True once standard output holds the text; false at the timeout or
    // when the child ended without writing it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Kills the whole process group and reaps the child.
    void KillGroup();
    // Sends a signal to the child alone, without waiting.
    bool Signal(int signalNumber) const;

    std::string Stdout() const;
    std::string Stderr() const;
    const std::string& Error() const { return error_; }
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    std::string dir_;
    std::string error_;
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = STILL_RUNNING;
};

// Runs a program to its end, bounded: its exit status, or STILL_RUNNING when
// it had to be killed at the timeout. Its output goes to *output when given.
int RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds timeout, std::string* output = nullptr);

// The full path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

}  // namespace testsupport
