// The one way tests start a program and watch it: in a process group of its
// own, so that a run which outlasts its timeout goes with everything it
// started; standard output and error in files, standard input a pipe the
// test holds. Or, in its terminal mode, on a pseudo-terminal of a given size
// that is its controlling terminal and all three of its standard streams.
// The board process, the real tools, the station and the Wine runs all start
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
    // Starts the program in a session of its own on a new pseudo-terminal of
    // rows x columns. Stdout() then gives every byte it wrote to the
    // terminal; SendInput types on it.
    bool StartOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env, int rows,
                         int columns);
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

    // Standard output, or in terminal mode all the terminal has shown.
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
    int terminal_ = -1;                // the pseudo-terminal's master side, in terminal mode
    mutable std::string terminalOut_;  // what was read from it so far

    // Reads what the terminal holds now, without waiting.
    void DrainTerminal() const;
};

// Our environment as NAME=value entries for a child, less each entry that
// begins with one of `leftOut` ("LC_", "COM", "TERM=").
std::vector<std::string> OurEnvironment(const std::vector<std::string>& leftOut = {});

// The full path of a program found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& program);

// Runs a program to its end, bounded: its exit status, or STILL_RUNNING when
// it had to be killed at the timeout. Its output goes to *output when given.
int RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds timeout, std::string* output = nullptr);

}  // namespace testsupport
