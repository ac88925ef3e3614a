// A bounded child glyphstation for the tests, with its outputs gathered, and
// what the tests look up around it: child processes and temporary files.
#include "station_process.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "console_lines.h"
#include "tool_process.h"

// The environment is built in layers: the test runner's own entries less any whose name starts
// with LC_, LANG or COM, and TERM itself, then LC_ALL, then the caller's entries, so only a
// caller's COM<N> entries name ports for the station.
bool StationProcess::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& locale, const std::string& input, bool closeInput) {
    // Ours, less what would change the station's console or name its ports.
    std::vector<std::string> env = testsupport::OurEnvironment({"LC_", "LANG", "COM", "TERM="});
    env.push_back("LC_ALL=" + locale);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> argv{ToolDirectory() + "/glyphstation"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!child_.Start(argv, env)) {
        return false;
    }
    // The input is written before standard input is closed, so the station reads it and then end
    // of input; a short write reports false though the station keeps running.
    bool sent = child_.SendInput(input);
    if (closeInput) {
        child_.CloseInput();
    }
    return sent;
}

bool StationProcess::SendLastInput(const std::string& input) {
    bool sent = child_.SendInput(input);
    child_.CloseInput();
    return sent;
}

bool StationProcess::WaitForOutput(const std::string& text, int count, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    // Standard output is read afresh from its file on each pass, so text written since the last
    // look is counted.
    while (CountOccurrences(child_.Stdout(), text) < count) {
        // The wait for the end doubles as the pause between looks.
        bool ended = child_.WaitForExit(std::chrono::milliseconds(20)) != testsupport::STILL_RUNNING;
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            // One last count after the end or the deadline: the station may have written the
            // awaited text just before it ended, e.g. count 2 with one seen when it exits.
            return CountOccurrences(child_.Stdout(), text) >= count;
        }
    }
    return true;
}

int StationProcess::Wait(std::chrono::milliseconds bound) {
    int status = child_.WaitForExit(bound);
    if (status == testsupport::STILL_RUNNING) {
        // KillGroup takes down the station's whole process group, so tools it started do not
        // outlive the test.
        child_.KillGroup();
        return -1;
    }
    return status;
}

StationResult RunStation(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         std::chrono::milliseconds bound, const std::string& input) {
    StationProcess station;
    StationResult result;
    // When Start fails the status keeps its default of -1, the same value as a bound that passed;
    // the outputs are still gathered.
    if (station.Start(arguments, environment, "C.UTF-8", input)) {
        result.status = station.Wait(bound);
    }
    result.out = station.Out();
    result.err = station.Err();
    return result;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        // Only numeric /proc entries are processes: atoi of a name such as self gives 0 and is
        // skipped; a process that ends before its stat is read gives an empty line, which has no
        // ')' and is skipped.
        pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold spaces, so read after ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
            children.push_back(candidate);
        }
    }
    closedir(proc);
    return children;
}
