// Children on POSIX: vfork and exec, stdin from /dev/null, both outputs through
// non-blocking pipes that poll() watches. Each child gets a process group of
// its own, so a Ctrl+C on the terminal reaches the station alone, and the
// station decides what happens to every tool: a stop ends the whole group (a
// tool behind a wrapper script too), and the kernel ends the child should the
// station itself be killed outright.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "station_children_shared.h"

extern char** environ;

struct ChildProcess {
    pid_t pid = -1;
    int fds[2] = {-1, -1};  // stdout, stderr
    GatheredOutput output;
    bool reaped = false;
    int status = 0;
    bool stopped = false;
    std::chrono::steady_clock::time_point stoppedAt;
    bool heard = false;  // its standard output has said something
};

namespace {
// The tools write a line per block, dozens of tools at once: waking for
// each line would cost the station more than the tools. Output is gathered
// at most this often (the pipes hold far more than a tool writes meanwhile,
// and a person reads the screen no faster); a pipe's end, which tells that
// a tool is done, wakes the wait at once. So does a tool's first output:
// it tells that the tool holds its port, which the station reads the
// adapter's state by, and a short run may be over by the next gathering.
constexpr auto GATHER_INTERVAL = std::chrono::milliseconds(100);
std::chrono::steady_clock::time_point LastGathered;

void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// Reads what is there now; closes the pipe at its end. A pipe hands over
// all it holds in one read, so a read that did not fill the buffer emptied
// it: no second read only to hear EAGAIN (with a hundred tools, half the
// station's reads). A pipe's end is heard at the next turn, whose poll it
// ends at once.
void Drain(ChildProcess* child, int which) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(child->fds[which], buffer, sizeof buffer);
        if (n > 0) {
            child->output.streams[which].append(buffer, static_cast<size_t>(n));
            child->heard = child->heard || which == 0;
            if (static_cast<size_t>(n) < sizeof buffer) {
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            CloseFd(&child->fds[which]);
        }
        return;
    }
}

bool Reap(ChildProcess* child, int options) {
    if (child->reaped) {
        return true;
    }
    int raw = 0;
    pid_t got;
    do {
        got = waitpid(child->pid, &raw, options);
    } while (got < 0 && errno == EINTR);
    if (got != child->pid) {
        return false;
    }
    child->reaped = true;
    child->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

// Children released before they could be reaped (a process stuck in the
// kernel past the stop): reaped in a later turn, never waited for.
std::vector<pid_t> Unreaped;

void ReapReleased() {
    for (size_t i = 0; i < Unreaped.size();) {
        int raw = 0;
        pid_t got = waitpid(Unreaped[i], &raw, WNOHANG);
        if (got == Unreaped[i] || (got < 0 && errno == ECHILD)) {
            Unreaped.erase(Unreaped.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
}  // namespace

ChildProcess* StartChild(const ChildLaunch& launch, std::string* error) {
    if (access(launch.program.c_str(), X_OK) != 0) {
        *error = "cannot run " + launch.program + ": " + std::strerror(errno);
        return nullptr;
    }
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return nullptr;
    }
    // Everything exec needs is built before the child exists: it only calls
    // async-signal-safe functions and changes no memory the station uses.
    std::vector<std::string> ours;
    for (char** e = environ; *e != nullptr; ++e) {
        ours.push_back(*e);
    }
    std::vector<std::string> environment = MergedEnvironment(ours, launch.environment, false);
    std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
    for (const std::string& a : launch.arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);

    pid_t parent = getpid();
    // vfork: the child borrows the station's memory until its exec instead
    // of copying its page tables (and every page the station writes after),
    // which made starting three tools per board much of the station's own
    // CPU in a big round. The station waits only for the exec itself.
    pid_t pid = vfork();
    if (pid == 0) {
        setpgid(0, 0);
        // Killed with the station, even by SIGKILL; a station that died
        // before this line would leave the tool with another parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) {
            dup2(in, STDIN_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        const char text[] = "exec failed\n";
        ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
        (void)ignored;
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        *error = std::string("vfork: ") + std::strerror(errno);
        close(out[0]);
        close(err[0]);
        return nullptr;
    }
    auto* child = new ChildProcess;
    child->pid = pid;
    child->fds[0] = out[0];
    child->fds[1] = err[0];
    for (int fd : child->fds) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return child;
}

GatheredOutput* OutputOf(ChildProcess* child) {
    return &child->output;
}

void WaitForChildren(ChildProcess* const* children, int count, int timeoutMs) {
    ReapReleased();
    auto now = std::chrono::steady_clock::now();
    auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(LastGathered + GATHER_INTERVAL - now);
    bool gather = untilDue.count() <= 0;
    // Until output is due, only a pipe's end (POLLHUP, reported whatever
    // is asked) or a child's first output ends the wait.
    int waitMs = gather || untilDue.count() >= timeoutMs ? timeoutMs : static_cast<int>(untilDue.count());
    std::vector<pollfd> fds;
    std::vector<std::pair<ChildProcess*, int>> owners;
    for (int i = 0; i < count; ++i) {
        for (int which = 0; which < 2; ++which) {
            if (children[i]->fds[which] >= 0) {
                bool watched = gather || (which == 0 && !children[i]->heard);
                fds.push_back({children[i]->fds[which], static_cast<short>(watched ? POLLIN : 0), 0});
                owners.emplace_back(children[i], which);
            }
        }
    }
    // A signal (Ctrl+C) cuts the wait short with EINTR; the caller looks at
    // its flag next.
    int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready <= 0) {
        return;
    }
    if (gather) {
        LastGathered = std::chrono::steady_clock::now();
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
            Drain(owners[i].first, owners[i].second);
        }
    }
}

bool ChildEnded(ChildProcess* child, int* status) {
    bool overdue = child->stopped && std::chrono::steady_clock::now() - child->stoppedAt >= std::chrono::milliseconds(STOP_GRACE_MS);
    if (overdue) {
        // What a stopped step still had to say no longer counts.
        CloseFd(&child->fds[0]);
        CloseFd(&child->fds[1]);
    }
    if (child->fds[0] >= 0 || child->fds[1] >= 0 || !child->output.Empty()) {
        return false;
    }
    if (!Reap(child, WNOHANG) && !overdue) {
        return false;
    }
    *status = child->reaped ? child->status : 128 + SIGKILL;
    return true;
}

void StopChild(ChildProcess* child) {
    if (!child->stopped) {
        child->stopped = true;
        child->stoppedAt = std::chrono::steady_clock::now();
    }
    // The group holds whatever the tool started (a wrapper script's tool
    // too). Once the leader is reaped its number may be reused: no kill then.
    if (!child->reaped) {
        kill(-child->pid, SIGKILL);
        kill(child->pid, SIGKILL);
    }
}

void ReleaseChild(ChildProcess* child) {
    if (child == nullptr) {
        return;
    }
    if (!child->reaped) {
        StopChild(child);
    }
    // No wait here: a process that is not gone yet is reaped in a later
    // turn, while the other boards go on.
    if (!Reap(child, WNOHANG)) {
        Unreaped.push_back(child->pid);
    }
    CloseFd(&child->fds[0]);
    CloseFd(&child->fds[1]);
    delete child;
}
