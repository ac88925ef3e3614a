// A bounded child glyphstation for the tests, with its outputs gathered.
#include "station_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_process.h"

extern char** environ;

StationProcess::~StationProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) {
        close(outFd_);
    }
    if (errFd_ >= 0) {
        close(errFd_);
    }
}

bool StationProcess::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& locale, const std::string& input) {
    int out[2];
    int err[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    // Small enough for the pipe's buffer: written whole before the start.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        return false;
    }
    close(in[1]);
    std::string path = ToolDirectory() + "/glyphstation";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG", 0) != 0 && entry.rfind("COM", 0) != 0 &&
            entry.rfind("TERM=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("LC_ALL=" + locale);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv{&path[0]};
    std::vector<std::string> args = arguments;
    for (std::string& a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    return pid_ > 0;
}

bool StationProcess::Gather(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
        return false;
    }
    int ready = poll(fds, 2, static_cast<int>(wait.count()));
    if (ready <= 0) {
        return true;
    }
    int* owners[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&out_, &err_};
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0 && fds[i].revents != 0) {
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(*owners[i]);
                *owners[i] = -1;
            }
        }
    }
    return true;
}

bool StationProcess::WaitForOutput(const std::string& text, int count, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (Count(out_, text) < count) {
        if (std::chrono::steady_clock::now() >= deadline || !Gather(std::chrono::milliseconds(50))) {
            return Count(out_, text) >= count;
        }
    }
    return true;
}

int StationProcess::Wait(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (Gather(std::chrono::milliseconds(50))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

StationResult RunStation(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         std::chrono::milliseconds bound, const std::string& input) {
    StationProcess station;
    StationResult result;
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

int Count(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

std::string TempPath(const std::string& name) {
    char pattern[] = "/tmp/station-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}
